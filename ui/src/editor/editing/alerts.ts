// Alerts: block quotes whose first line is a marker such as [!NOTE]. The kind is
// an attribute of the block quote; the marker is written back as a line of its own.
import { blockquoteSchema, paragraphSchema } from '@milkdown/kit/preset/commonmark';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { findWrapping } from '@milkdown/kit/prose/transform';
import type { EditorView } from '@milkdown/kit/prose/view';

export const ALERT_KINDS = ['note', 'tip', 'important', 'warning', 'caution'] as const;
export type AlertKind = (typeof ALERT_KINDS)[number];

export const ALERT_HEADINGS: Record<AlertKind, string> = {
  note: 'Note',
  tip: 'Tip',
  important: 'Important',
  warning: 'Warning',
  caution: 'Caution',
};

const MARKER = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*(\r\n|\n|\r)?/i;

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** Splits an alert marker off a block quote's children: its kind and what is left. */
export function splitAlert(children: MdNode[]): { alert: AlertKind | null; children: MdNode[] } {
  const [first, ...rest] = children;
  const text = first?.type === 'paragraph' ? first.children?.[0] : undefined;
  const found = text?.type === 'text' && text.value ? MARKER.exec(text.value) : null;
  if (!first || !text || !found) return { alert: null, children };
  const alert = found[1].toLowerCase() as AlertKind;
  const remainder = text.value!.slice(found[0].length);
  let inline = (first.children ?? []).slice(1);
  if (remainder !== '') inline = [{ ...text, value: remainder }, ...inline];
  else if (inline[0]?.type === 'break') inline = inline.slice(1);
  const kept = inline.length > 0 ? [{ ...first, children: inline }, ...rest] : rest;
  return { alert, children: kept };
}

/** The preset's block quote with the `alert` attribute, read and written as a marker line. */
export const alertBlockquote = blockquoteSchema.extendSchema((previous) => (ctx) => {
  const base = previous(ctx);
  return {
    ...base,
    attrs: { alert: { default: null } },
    parseDOM: [
      {
        tag: 'blockquote',
        getAttrs: (dom: HTMLElement) => {
          const kind = dom.getAttribute('data-alert');
          return { alert: kind && (ALERT_KINDS as readonly string[]).includes(kind) ? kind : null };
        },
      },
    ],
    toDOM: (node: ProseNode) => {
      const kind = node.attrs.alert as AlertKind | null;
      if (!kind) return ['blockquote', 0];
      return ['blockquote', { 'data-alert': kind, 'data-alert-title': ALERT_HEADINGS[kind], class: 'alert' }, 0];
    },
    parseMarkdown: {
      match: ({ type }: { type: string }) => type === 'blockquote',
      runner: (state, node, type) => {
        const { alert, children } = splitAlert((node.children ?? []) as MdNode[]);
        state.openNode(type, { alert });
        if (children.length > 0) state.next(children as never);
        else state.openNode(paragraphSchema.type(ctx)).closeNode();
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (node: ProseNode) => node.type.name === 'blockquote',
      runner: (state, node) => {
        const kind = node.attrs.alert as AlertKind | null;
        state.openNode('blockquote');
        if (kind) {
          // A raw line: written as it stands, never escaped into "\[!NOTE]".
          state.addNode('html', undefined, `[!${kind.toUpperCase()}]`);
          const only = node.childCount === 1 ? node.firstChild : null;
          if (!(only && only.isTextblock && only.content.size === 0)) state.next(node.content);
        } else {
          state.next(node.content);
        }
        state.closeNode();
      },
    },
  };
});

function enclosingQuote(view: EditorView): { node: ProseNode; pos: number } | null {
  const { $from } = view.state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const node = $from.node(depth);
    if (node.type.name === 'blockquote') return { node, pos: $from.before(depth) };
  }
  return null;
}

/** The alert of the block quote around the selection's start, or null. */
export function currentAlert(view: EditorView): AlertKind | null {
  return (enclosingQuote(view)?.node.attrs.alert as AlertKind | null) ?? null;
}

/** Gives the enclosing block quote an alert kind (null removes it), or wraps the selection in one. */
export function setAlert(view: EditorView, kind: AlertKind | null): boolean {
  const quote = enclosingQuote(view);
  if (quote) {
    view.dispatch(view.state.tr.setNodeMarkup(quote.pos, undefined, { ...quote.node.attrs, alert: kind }));
    view.focus();
    return true;
  }
  if (kind === null) return false;
  const type = view.state.schema.nodes.blockquote;
  const range = view.state.selection.$from.blockRange(view.state.selection.$to);
  const wrapping = range && findWrapping(range, type, { alert: kind });
  if (!range || !wrapping) return false;
  view.dispatch(view.state.tr.wrap(range, wrapping));
  view.focus();
  return true;
}
