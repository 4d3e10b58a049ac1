// Installs the page's navigation actions (folder, Search tab, sidebar) and what
// the toolbar's toggle states read from the panes.
import { addActions } from './actions';
import { activePane, panes } from '../editor/pane';
import { chooseFolder, showSearchTab, toggleSidebar } from '../workspace/sidebar';
import { setToolbarState } from './toolbar';

export function installNavigation(): void {
  setToolbarState({
    paneCount: () => panes.length,
    activeSourceMode: () => activePane()?.sourceMode ?? false,
  });
  addActions({
    open_folder: chooseFolder,
    search_folder: showSearchTab,
    toggle_sidebar: toggleSidebar,
  });
}
