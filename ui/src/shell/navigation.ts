// Installs the page's navigation features into the shell: the toolbar, the
// command palette, the sidebar (tree, outline, Search tab) and their actions.
import { PALETTE_ENTRIES, addActions, runAction } from './actions';
import { extend } from './extensions';
import { createCommandPalette } from './palette';
import { activePane, panes } from '../editor/pane';
import {
  chooseFolder,
  initSidebar,
  markActiveTreeFile,
  openRecentFolder,
  rebuildOutline,
  setOutlineRoot,
  showSearchTab,
  toggleSidebar,
} from '../workspace/sidebar';
import { initToolbar, refreshToolbar, renderToolbarButtons, setToolbarState } from './toolbar';

export function installNavigation(): void {
  setToolbarState({
    paneCount: () => panes.length,
    activeSourceMode: () => activePane()?.sourceMode ?? false,
  });
  extend({
    initSidebar,
    openRecentFolder,
    setOutlineRoot,
    rebuildOutline,
    markActiveTreeFile,
    refreshToolbar,
    buildCommandPalette: () => {
      createCommandPalette(PALETTE_ENTRIES, (id) => void runAction(id));
    },
    initToolbar: () => {
      const toolbar = document.getElementById('toolbar');
      const actions = document.getElementById('toolbar-actions');
      if (actions) renderToolbarButtons(actions);
      if (toolbar) initToolbar(toolbar);
    },
  });
  addActions({
    open_folder: chooseFolder,
    search_folder: showSearchTab,
    toggle_sidebar: toggleSidebar,
  });
}
