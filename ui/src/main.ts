// The page's entry: installs each feature's actions, hands the pane layer and
// the shell what they call in the features above them, and starts up.
import { exposeOnWindow } from './bridge';
import '@fontsource/open-sans/400.css';
import '@fontsource/open-sans/400-italic.css';
import '@fontsource/open-sans/600.css';
import '@fontsource/open-sans/700.css';
import '../styles/main.css';
import '../styles/navigation.css';
import { initHttpPanel, installHttp, requestBlockExtensions } from './http/install';
import { addActions } from './shell/actions';
import { setToolbarState } from './shell/toolbar';
import { installWriting } from './editor/installWriting';
import { installSpellcheck, spellEditorPlugin } from './spell/install';
import { applySpellcheckAttributes, applyStoredSpellcheck } from './spell/spellcheck';
import { findBarHooks, initFindBar, openFindWith } from './editor/find/installFind';
import { startUp } from './shell/shell';
import { showError } from './shell/toast';
import { installTerminal } from './terminal/install';
import { initTerminalPanel, openTerminalHere, pastePathsIntoTerminal, toggleTerminal } from './terminal/terminalPanel';
import { initBrowserPane, installBrowser, openInBrowser, showOrCloseBrowser } from './browser/install';
import { installHistory } from './documents/history';
import { imageHooks, importImagePaths, installImages } from './documents/images';
import { endSession, restoreSession, sessionHooks, sessionTypingPlugin } from './documents/session';
import { beforeDelete, openPath } from './documents/documents';
import { installExport } from './export/install';
import { attachPaneContextMenu } from './editor/contextMenu/install';
import { alertBlockquote } from './editor/editing/alerts';
import { compositionInlineCodePlugin } from './editor/editing/compositionInlineCode';
import { editingExperiencePlugin } from './editor/editing/editingExperience';
import { pasteAsCodeBlockPlugin } from './editor/editing/paste';
import { mathPlugins } from './editor/math/math';
import { codeBlockSearch } from './editor/find/codeBlockSearch';
import { searchPlugin } from './editor/find/searchPlugin';
import { followLink } from './editor/links';
import { activePane, panes, setPaneHooks } from './editor/pane';
import {
  chooseFolder,
  initSidebar,
  markActiveTreeFile,
  openRecentFolder,
  rebuildOutline,
  setOutlineRoot,
  showSearchTab,
  toggleSidebar,
} from './workspace/sidebar';

exposeOnWindow();
setToolbarState({
  paneCount: () => panes.length,
  activeSourceMode: () => activePane()?.sourceMode ?? false,
});
addActions({ open_folder: chooseFolder, search_folder: showSearchTab, toggle_sidebar: toggleSidebar });
installWriting();
installSpellcheck();
installHttp();
installTerminal();
installBrowser();
installHistory();
installImages();
installExport();

setPaneHooks({
  editorPlugins: {
    alerts: alertBlockquote,
    editing: [sessionTypingPlugin, editingExperiencePlugin, pasteAsCodeBlockPlugin, compositionInlineCodePlugin],
    math: mathPlugins,
    search: [searchPlugin],
    spell: [spellEditorPlugin()],
    codeBlocks: [codeBlockSearch, ...requestBlockExtensions],
  },
  outline: { setRoot: setOutlineRoot, rebuild: rebuildOutline, markActiveFile: markActiveTreeFile },
  findBar: findBarHooks,
  images: imageHooks,
  applySpellcheckAttributes,
  attachContextMenu: attachPaneContextMenu,
  followLink: (pane, event) => followLink(pane, event, { openInBrowser, openPath }),
  session: sessionHooks,
});

startUp({
  initBrowserPane,
  initHttpPanel,
  initTerminalPanel,
  initSidebar: () =>
    initSidebar({
      onOpenFile: (path, other) => openPath(path, other),
      onOpenMatch: async (path, query, other, hit) => {
        await openPath(path, other);
        openFindWith(query, hit);
      },
      onBeforeDelete: (path) => beforeDelete(path),
      onOpenTerminal: (folder) => openTerminalHere(folder).catch(showError),
    }),
  initFindBar,
  applySpellcheck: applyStoredSpellcheck,
  restoreSession,
  openRecentFolder,
  endSession,
  toggleTerminal: () => void toggleTerminal(),
  toggleBrowser: () => void showOrCloseBrowser(),
  drops: {
    pastePathsIntoTerminal,
    importImagePaths: (pane, paths, schema) => importImagePaths(paths, schema, pane.path),
  },
}).catch(showError);
