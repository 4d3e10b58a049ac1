// Puts find and replace into the page: the editor plug-in, the code blocks' share
// and the bar with its keys, driven by the active pane.
import type { Pane } from '../pane';
import { activePane } from '../pane';
import { codeBlockExtensionSlots, editorPluginSlots, extend, type FolderHit } from '../../shell/extensions';
import { hitPosition } from './hitPosition';
import { codeBlockSearch } from './codeBlockSearch';
import { findReplaceBar, installFindKeys, type FindReplaceBar } from './findBar';
import { searchPlugin } from './searchPlugin';

/** Fills the editor's slots (before the first pane is built) and the shell's hooks. */
export function installFind(): void {
  editorPluginSlots.search.push(searchPlugin);
  codeBlockExtensionSlots.find.push(codeBlockSearch);
  let bar: FindReplaceBar | null = null;
  extend({
    initFindBar: () => {
      bar = findReplaceBar(() => {
        const pane = activePane();
        return pane ? { editor: pane.editor, sourceEl: pane.sourceEl, root: pane.el, sourceMode: pane.sourceMode } : null;
      });
      installFindKeys(bar);
    },
    retargetFindBar: (previous: Pane | null) => bar?.retarget(previous?.editor ?? null),
    onSourceInput: () => bar?.onSourceInput(),
    refreshFindBar: () => bar?.refresh(),
    openFindWith: (query: string, hit?: FolderHit) => {
      const pane = activePane();
      bar?.openWith(query, hit && pane ? () => hitPosition(pane, query, hit) : undefined);
    },
    closeFindBar: () => bar?.close(),
  });
}
