// The Markdown characters of the construct at the caret, drawn around it while
// the user works there; the focus block; typewriter scrolling.
import type { Mark, Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type EditorState } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { isGroup } from '../large/blockGroups';

export const MARKERS_META = 'vaxel-markers';
export const editingExperienceKey = new PluginKey<boolean>('vaxel-editing-experience');

/** Where the caret line sits in typewriter mode, as a share of the visible height. */
export const TYPEWRITER_LINE = 0.4;

const MARKER_PAIRS: Record<string, [string, string]> = {
  strong: ['**', '**'],
  emphasis: ['*', '*'],
  inlineCode: ['`', '`'],
  strike_through: ['~~', '~~'],
};

function marker(pos: number, text: string, side: -1 | 1): Decoration {
  return Decoration.widget(
    pos,
    () => {
      const span = document.createElement('span');
      span.className = 'syntax-marker';
      span.textContent = text;
      return span;
    },
    { side, key: `${side}:${pos}:${text}`, ignoreSelection: true },
  );
}

/** The range of consecutive inline children of `block` carrying `mark` that holds `pos`. */
function markRun(block: ProseNode, blockStart: number, mark: Mark, pos: number): { from: number; to: number } | null {
  let runFrom = -1;
  let runTo = -1;
  let found: { from: number; to: number } | null = null;
  block.forEach((child, offset) => {
    if (found) return;
    const start = blockStart + offset;
    const end = start + child.nodeSize;
    if (mark.isInSet(child.marks)) {
      if (runFrom < 0) runFrom = start;
      runTo = end;
    } else {
      if (runFrom >= 0 && pos >= runFrom && pos <= runTo) found = { from: runFrom, to: runTo };
      runFrom = -1;
    }
  });
  if (!found && runFrom >= 0 && pos >= runFrom && pos <= runTo) found = { from: runFrom, to: runTo };
  return found;
}

/** The marker widgets for the selection's start. */
export function markerDecorations(state: EditorState): Decoration[] {
  const { $from } = state.selection;
  const block = $from.parent;
  if (!block.isTextblock) return [];
  const blockStart = $from.start();
  const out: Decoration[] = [];
  if (block.type.name === 'heading') out.push(marker(blockStart, '#'.repeat(Number(block.attrs.level) || 1), -1));
  for (const mark of $from.marks()) {
    const run = markRun(block, blockStart, mark, $from.pos);
    if (!run) continue;
    if (mark.type.name === 'link') {
      out.push(marker(run.from, '[', -1), marker(run.to, `](${(mark.attrs.href as string | null) ?? ''})`, 1));
      continue;
    }
    const pair = MARKER_PAIRS[mark.type.name];
    if (pair) out.push(marker(run.from, pair[0], -1), marker(run.to, pair[1], 1));
  }
  return out;
}

function focusBlock(state: EditorState): Decoration[] {
  const { $from } = state.selection;
  const depth = isGroup($from.node(1)) ? 2 : 1;
  if ($from.depth < depth) return [];
  const start = $from.before(depth);
  return [Decoration.node(start, start + $from.node(depth).nodeSize, { class: 'focus-block' })];
}

function typewriterScroll(view: EditorView): void {
  if (!document.body.classList.contains('typewriter') || !view.hasFocus()) return;
  try {
    const scroller = view.dom.closest('.pane-scroller');
    if (!scroller) return;
    const caret = view.coordsAtPos(view.state.selection.head);
    const box = scroller.getBoundingClientRect();
    scroller.scrollTop += caret.top - (box.top + TYPEWRITER_LINE * box.height);
  } catch {
    // The editor is not laid out (hidden): nothing to align.
  }
}

/** Shows the markers again after they were hidden by a load. */
export function showMarkers(view: EditorView): void {
  if (editingExperienceKey.getState(view.state)) return;
  view.dispatch(view.state.tr.setMeta(MARKERS_META, true).setMeta('addToHistory', false));
}

/** Hides the markers (after a document is loaded). */
export function hideMarkers(view: EditorView): void {
  view.dispatch(view.state.tr.setMeta(MARKERS_META, false).setMeta('addToHistory', false));
}

export const editingExperiencePlugin = $prose(
  () =>
    new Plugin<boolean>({
      key: editingExperienceKey,
      state: {
        init: () => true,
        apply: (tr, shown) => {
          const meta = tr.getMeta(MARKERS_META) as boolean | undefined;
          return meta === undefined ? shown : meta;
        },
      },
      props: {
        decorations(state) {
          const shown = editingExperienceKey.getState(state);
          const found = [...(shown ? markerDecorations(state) : []), ...focusBlock(state)];
          return found.length ? DecorationSet.create(state.doc, found) : DecorationSet.empty;
        },
        handleDOMEvents: {
          mousedown: (view) => {
            showMarkers(view);
            return false;
          },
          keydown: (view) => {
            showMarkers(view);
            return false;
          },
        },
      },
      view: () => ({
        update: (view, previous) => {
          if (view.state.doc !== previous.doc || !view.state.selection.eq(previous.selection)) typewriterScroll(view);
        },
      }),
    }),
);
