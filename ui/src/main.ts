// The page's entry: makes the action table from each feature's list, hands the
// pane layer and the shell what they call in the features above them, and starts up.
import './shell/firstScriptMark';
import { exposeOnWindow } from './bridge';
import '@fontsource/open-sans/400.css';
import '@fontsource/open-sans/400-italic.css';
import '@fontsource/open-sans/600.css';
import '@fontsource/open-sans/700.css';
import '../styles/main.css';
import '../styles/navigation.css';
import { httpActions, initHttpPanel, installHttp } from './http/install';
import { setActions, shellActions } from './shell/actions';
import { setToolbarState } from './shell/toolbar';
import { writingActions } from './editor/writingActions';
import { spellActions, spellEditorPlugin } from './spell/install';
import { applySpellcheckAttributes, applyStoredSpellcheck, spellingOffer } from './spell/spellcheck';
import { findBarHooks, initFindBar, openFindWith } from './editor/find/installFind';
import { startUp } from './shell/shell';
import { showError } from './shell/toast';
import { installTerminal, terminalActions } from './terminal/install';
import { initTerminalPanel, openTerminalHere, pastePathsIntoTerminal, toggleTerminal } from './terminal/terminalPanel';
import { browserActions, initBrowserPane, installBrowser, openInBrowser, showOrCloseBrowser } from './browser/install';
import { historyActions } from './documents/history';
import { dropImages, imageActions, imageHooks, installImages } from './documents/images';
import { handleCloseRequest, restoreSession, sessionHooks, sessionTypingPlugin } from './documents/session';
import { beforeDelete, documentActions, documentSteps, openPath } from './documents/documents';
import { exportActions } from './export/install';
import { attachEditorContextMenu, type EditorMenuFeatures } from './editor/contextMenu/editorMenu';
import { httpBlockAtCaret } from './http/send';
import { alertBlockquote } from './editor/editing/alerts';
import { compositionInlineCodePlugin } from './editor/editing/compositionInlineCode';
import { editingExperiencePlugin } from './editor/editing/editingExperience';
import { pasteAsCodeBlockPlugin } from './editor/editing/paste';
import { loadCodeBlockViews } from './editor/code/deferredCodeBlocks';
import { loadSourceView } from './editor/sourceTextLoading';
import { loadMarkdownReader } from './editor/markdown/markdownTree';
import { loadImageViews } from './editor/deferredImageViews';
import { markStartUpLoaded, startUpPainted } from './shell/startUpPainted';
import { markStartUp } from './shell/startUpMarks';
import { mathPlugins } from './editor/math/math';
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

markStartUp('entryRuns');
exposeOnWindow();
setToolbarState({
  paneCount: () => panes.length,
  activeSourceMode: () => activePane()?.sourceMode ?? false,
});
setActions(
  shellActions,
  documentActions,
  historyActions,
  imageActions,
  writingActions,
  { open_folder: chooseFolder, search_folder: showSearchTab, toggle_sidebar: toggleSidebar },
  spellActions,
  httpActions,
  terminalActions,
  browserActions,
  exportActions,
);
installHttp();
installTerminal();
installBrowser();
installImages();

const editorMenu: EditorMenuFeatures = {
  spelling: spellingOffer,
  requestAtCaret: (view) => httpBlockAtCaret(view) !== null,
};

setPaneHooks({
  editorPlugins: {
    alerts: alertBlockquote,
    editing: [sessionTypingPlugin, editingExperiencePlugin, pasteAsCodeBlockPlugin, compositionInlineCodePlugin],
    math: mathPlugins,
    search: [searchPlugin],
    spell: [spellEditorPlugin()],
    // CodeMirror comes apart from the page's start, with the code blocks' view.
    codeBlocks: () =>
      Promise.all([import('./editor/find/codeBlockSearchField'), import('./http/requestBlockExtensions')]).then(
        ([find, http]) => [find.codeBlockSearch, ...http.requestBlockExtensions],
      ),
  },
  outline: { setRoot: setOutlineRoot, rebuild: rebuildOutline, markActiveFile: markActiveTreeFile },
  findBar: findBarHooks,
  images: imageHooks,
  applySpellcheckAttributes,
  attachContextMenu: (pane) => attachEditorContextMenu(pane.editor, pane.editorEl, editorMenu),
  followLink: (pane, event) => followLink(pane, event, { openInBrowser, openPath }),
  session: sessionHooks,
});

startUp({
  documents: documentSteps,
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
  closeRequest: handleCloseRequest,
  toggleTerminal: () => void toggleTerminal(),
  toggleBrowser: () => void showOrCloseBrowser(),
  drops: { pastePathsIntoTerminal, dropImages },
}).catch(showError);
// Code blocks get their editors, images their views and documents their fast
// reader once the window is up; the first of them needed before then asks at once. Source mode's view (the same
// editor library as code blocks) follows, so entering source mode never waits for it.
void startUpPainted()
  .then(() =>
    Promise.all([
      loadCodeBlockViews()
        .catch(showError)
        .then(() => loadSourceView())
        .catch(showError),
      loadImageViews().catch(showError),
      loadMarkdownReader().catch(showError),
    ]),
  )
  .then(markStartUpLoaded);
