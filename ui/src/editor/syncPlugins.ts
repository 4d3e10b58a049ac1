// The preset's heading-id and list-order plug-ins, with the same results, but
// without walking the whole document on every keystroke: a change that stays
// inside the text of one paragraph (or adds or removes marks) cannot change
// list labels, nor heading ids unless that paragraph is a heading. Both walked
// every node of the document per transaction: about 30 ms per key on a 1 MB
// document. The full pass still runs after a load and after every other change.
import { bulletListSchema, headingIdGenerator, headingSchema, listItemSchema, orderedListSchema } from '@milkdown/kit/preset/commonmark';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type Transaction } from '@milkdown/kit/prose/state';
import { AddMarkStep, AddNodeMarkStep, RemoveMarkStep, RemoveNodeMarkStep, ReplaceStep } from '@milkdown/kit/prose/transform';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

const OWN_CHANGE = 'vaxel-sync-pass';
/** Meta of a transaction whose new headings came with the ids the plug-in would give them: no walk of the document. */
export const HEADING_IDS_GIVEN = 'vaxel-heading-ids-given';

function insideTextblock(doc: ProseNode, from: number, to: number, accept: (node: ProseNode) => boolean): boolean {
  if (from < 0 || to > doc.content.size) return false;
  const $from = doc.resolve(from);
  return $from.parent.isTextblock && to <= $from.end() && accept($from.parent);
}

/** True when every step of the transaction stays inside the text of accepted textblocks or only changes marks. */
export function onlyTextChanges(tr: Transaction, accept: (node: ProseNode) => boolean): boolean {
  return tr.steps.every((step, i) => {
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep || step instanceof AddNodeMarkStep || step instanceof RemoveNodeMarkStep) {
      return true;
    }
    if (!(step instanceof ReplaceStep)) return false;
    const before = tr.docs[i];
    const after = i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc;
    const { from, to, slice } = step as unknown as { from: number; to: number; slice: { size: number } };
    return insideTextblock(before, from, to, accept) && insideTextblock(after, from, from + slice.size, accept);
  });
}

/** True when a step of the transaction may add, remove or change a heading (for an unknown kind of step, always). */
function touchesHeadings(tr: Transaction, isHeading: (node: ProseNode) => boolean): boolean {
  const holdsHeading = (doc: ProseNode, from: number, to: number) => {
    let found = false;
    doc.nodesBetween(from, to, (node) => {
      if (found || isHeading(node)) found = true;
      return !found && !node.isTextblock;
    });
    return found;
  };
  return tr.steps.some((step, i) => {
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) return false;
    if (!(step instanceof ReplaceStep)) return true;
    const before = tr.docs[i];
    const after = i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc;
    const { from, to, slice } = step as unknown as { from: number; to: number; slice: { size: number } };
    return holdsHeading(before, from, to) || holdsHeading(after, from, from + slice.size);
  });
}

/**
 * Names a document's headings in order as the preset does: the generator's id,
 * "-#n" for the n-th repeat, null (no id) for an empty heading.
 */
export function headingIdNamer(getId: (heading: ProseNode) => string): (heading: ProseNode) => string | null {
  const seen: Record<string, number> = {};
  return (heading) => {
    if (heading.textContent.trim().length === 0) return null;
    let id = getId(heading);
    if (seen[id]) {
      seen[id] += 1;
      id += `-#${seen[id]}`;
    } else {
      seen[id] = 1;
    }
    return id;
  };
}

/** Heading ids as the preset gives them (`headingIdNamer`), kept up to date. */
export const headingIdsPlugin = $prose((ctx) => {
  let pending = true;
  const key = new PluginKey('vaxel-heading-ids');
  const headingType = () => headingSchema.type(ctx);
  const notHeading = (node: ProseNode) => node.type !== headingType();
  const updateIds = (view: EditorView) => {
    if (view.composing) return;
    pending = false;
    const idFor = headingIdNamer(ctx.get(headingIdGenerator.key));
    const tr = view.state.tr.setMeta('addToHistory', false).setMeta(OWN_CHANGE, true);
    let found = false;
    view.state.doc.descendants((node, pos) => {
      if (node.type !== headingType()) return;
      const id = idFor(node);
      if (id !== null && node.attrs.id !== id) {
        found = true;
        tr.setMeta(key, true).setNodeMarkup(pos, undefined, { ...node.attrs, id });
      }
    });
    if (found) view.dispatch(tr);
  };
  return new Plugin({
    key,
    state: {
      init: () => {
        pending = true;
        return null;
      },
      apply: (tr, value) => {
        if (!tr.docChanged || tr.getMeta(OWN_CHANGE) || tr.getMeta(HEADING_IDS_GIVEN) || onlyTextChanges(tr, notHeading)) return value;
        // Ids follow the headings alone: blocks put in or taken out around them (a trailing paragraph) change none.
        if (touchesHeadings(tr, (node) => !notHeading(node))) pending = true;
        return value;
      },
    },
    view: (view) => {
      updateIds(view);
      return {
        update: (view, prevState) => {
          if (view.state.doc.eq(prevState.doc) || !pending) return;
          updateIds(view);
        },
      };
    },
  });
});

/** Ordered-list labels and list types kept in step with the list structure, as the preset does. */
export const listOrderPlugin = $prose((ctx) => {
  let pending = true;
  const anyTextblock = () => true;
  const syncOrderLabel = (transactions: readonly Transaction[], newDoc: ProseNode, newTr: () => Transaction) => {
    const orderedListType = orderedListSchema.type(ctx);
    const bulletListType = bulletListSchema.type(ctx);
    const listItemType = listItemSchema.type(ctx);
    void transactions;
    const handleNodeItem = (attrs: Record<string, unknown>, index: number, order = 1) => {
      const expectedLabel = `${index + order}.`;
      if (attrs.label === expectedLabel) return false;
      attrs.label = expectedLabel;
      return true;
    };
    let tr = newTr();
    let needDispatch = false;
    newDoc.descendants((node, pos, parent, index) => {
      if (node.type === bulletListType) {
        const base = node.maybeChild(0);
        if (base?.type === listItemType && base.attrs.listType === 'ordered') {
          needDispatch = true;
          tr.setNodeMarkup(pos, orderedListType, { spread: true });
          node.descendants((child, childPos, _parent, childIndex) => {
            if (child.type === listItemType) {
              const attrs = { ...child.attrs };
              if (handleNodeItem(attrs, childIndex)) tr = tr.setNodeMarkup(childPos, undefined, attrs);
            }
            return false;
          });
        }
      } else if (node.type === listItemType && parent?.type === orderedListType) {
        const attrs = { ...node.attrs };
        let changed = false;
        if (attrs.listType !== 'ordered') {
          attrs.listType = 'ordered';
          changed = true;
        }
        if (parent?.maybeChild(0)) changed = handleNodeItem(attrs, index, parent?.attrs.order ?? 1);
        if (changed) {
          tr = tr.setNodeMarkup(pos, undefined, attrs);
          needDispatch = true;
        }
      }
    });
    return needDispatch ? tr.setMeta('addToHistory', false).setMeta(OWN_CHANGE, true) : null;
  };
  return new Plugin({
    key: new PluginKey('vaxel-list-order'),
    state: {
      init: () => {
        pending = true;
        return null;
      },
      apply: (tr, value) => {
        if (tr.docChanged && !tr.getMeta(OWN_CHANGE) && !onlyTextChanges(tr, anyTextblock)) pending = true;
        return value;
      },
    },
    appendTransaction: (transactions, _oldState, newState) => {
      if (!newState.selection || transactions.some((tr) => tr.getMeta('addToHistory') === false || !tr.isGeneric)) return null;
      if (!pending) return null;
      pending = false;
      return syncOrderLabel(transactions, newState.doc, () => newState.tr);
    },
  });
});
