// Node views whose module comes after the page's start: until it is in, a node
// is drawn by a stand-in; when it arrives, every stand-in still shown is rebuilt
// as the real view. One transaction gives those nodes a node decoration, which
// the stand-in's `update` refuses (so the editor builds them anew), and the next
// removes it. Neither enters the undo history.
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { readPendingSelection } from './pendingSelection';

/** A node view drawn before the real one was loaded. */
export interface StandIn {
  view: EditorView;
  getPos(): number | undefined;
}

export interface ViewUpgrade<T extends StandIn> {
  /** The stand-ins shown now: each adds itself when built and removes itself when destroyed. */
  readonly waiting: Set<T>;
  /** The editor plug-in that carries the rebuilding decorations. */
  readonly plugin: ReturnType<typeof $prose>;
  /** Rebuilds every stand-in shown; `before` sees each one just before it goes. */
  rebuild(before?: (standIn: T) => void): void;
}

export function viewUpgrade<T extends StandIn>(name: string): ViewUpgrade<T> {
  const key = new PluginKey<DecorationSet>(name);
  const spec = { [name]: true };
  const waiting = new Set<T>();
  const plugin = $prose(
    () =>
      new Plugin<DecorationSet>({
        key,
        state: {
          init: () => DecorationSet.empty,
          apply: (tr, value) => tr.getMeta(key) ?? (value === DecorationSet.empty ? value : DecorationSet.empty),
        },
        props: { decorations: (state) => key.getState(state) },
      }),
  );
  const rebuild = (before?: (standIn: T) => void): void => {
    const byView = new Map<EditorView, number[]>();
    for (const standIn of waiting) {
      const pos = standIn.getPos();
      if (pos === undefined) continue;
      before?.(standIn);
      byView.set(standIn.view, [...(byView.get(standIn.view) ?? []), pos]);
    }
    waiting.clear();
    for (const [view, positions] of byView) {
      if (view.isDestroyed) continue;
      readPendingSelection(view);
      const { doc } = view.state;
      const decorations = positions.flatMap((pos) => {
        const node = doc.nodeAt(pos);
        return node ? [Decoration.node(pos, pos + node.nodeSize, {}, spec)] : [];
      });
      view.dispatch(view.state.tr.setMeta(key, DecorationSet.create(doc, decorations)).setMeta('addToHistory', false));
      view.dispatch(view.state.tr.setMeta(key, DecorationSet.empty).setMeta('addToHistory', false));
    }
  };
  return { waiting, plugin, rebuild };
}
