// The page's start-up sequence, its close handling and drop routing.
import { invoke, listen, onCloseRequested, onDragDrop, onWindowFocus, type DropEvent } from '../bridge';
import { initAboutAndHelp, versionLabel } from './about';
import { runAction } from './actions';
import { askDiscard, holdWhileModal } from './dialogs';
import {
  beforeDelete,
  cancelSessionSave,
  createFirstPane,
  initDocuments,
  openPath,
  readAutosaveSwitch,
  runAutosave,
  setPaneResizerElement,
  startChangePoll,
} from '../documents/documents';
import { refreshDirty } from '../documents/dirtiness';
import { checkEditorPreset, editorView } from '../editor/editor';
import { ext, extend, type SidebarCallbacks } from './extensions';
import { startTextFontsLoad } from './fonts';
import { markStartUpPainted } from './startUpPainted';
import { initPaneResizer } from './paneResizer';
import { activePane, installPageListeners, panes, updateStatusCounts, updateTitles } from '../editor/pane';
import { readThemePref } from './storage';
import { applyTheme, initThemePicker } from './theme';
import { showError, showToast } from './toast';
import { checkForUpdate } from './update';
import { installZoomHandlers, restoreZoom } from './zoom';

/** The close question for n dirty panes. */
export function unsavedQuestion(n: number): string {
  return n === 1 ? 'You have unsaved changes. Discard them?' : `${n} documents have unsaved changes. Discard them?`;
}

/** The window's close request: autosaves flushed in pane order, then one question. True lets it close. */
export async function handleCloseRequest(): Promise<boolean> {
  for (const pane of [...panes]) await runAutosave(pane);
  const dirty = panes.filter((pane) => refreshDirty(pane)).length;
  if (dirty > 0 && !(await askDiscard(unsavedQuestion(dirty)))) return false;
  cancelSessionSave();
  try {
    await ext.endSession();
  } catch {
    // The window closes anyway; a stale session only means a recovery offer next time.
  }
  return true;
}

function inside(rect: DOMRect, x: number, y: number): boolean {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

/** A drop on the window: paths into the terminal under the point, or images into the active pane. */
export async function routeDrop(event: DropEvent): Promise<void> {
  if (event.type !== 'drop') return;
  const ratio = window.devicePixelRatio || 1;
  const x = event.position.x / ratio;
  const y = event.position.y / ratio;
  const terminal = document.getElementById('terminal-panel');
  if (terminal && !terminal.hidden && inside(terminal.getBoundingClientRect(), x, y)) {
    ext.pastePathsIntoTerminal(event.paths, x, y);
    return;
  }
  const pane = activePane();
  if (!pane || pane.sourceMode) return;
  const view = editorView(pane.editor);
  const nodes = await ext.importImagePaths(pane, event.paths, view.state.schema);
  if (nodes.length === 0) return;
  const at = view.posAtCoords({ left: x, top: y })?.pos ?? view.state.selection.to;
  let tr = view.state.tr;
  let pos = at;
  for (const node of nodes) {
    tr = tr.insert(pos, node);
    pos += node.nodeSize;
  }
  view.dispatch(tr.scrollIntoView());
}

function sidebarCallbacks(): SidebarCallbacks {
  return {
    onOpenFile: (path, other) => openPath(path, other),
    onOpenMatch: async (path, query, other, hit) => {
      await openPath(path, other);
      ext.openFindWith(query, hit);
    },
    onBeforeDelete: (path) => beforeDelete(path),
    onOpenTerminal: (folder) => ext.openTerminalHere(folder),
    onOpenFileManager: async (folder) => {
      await invoke('open_in_file_manager', { path: folder });
    },
    onOpenCodeEditor: async (folder) => {
      await invoke('open_in_code_editor', { path: folder });
    },
  };
}

/** A command's answer asked for now and read later; a failure waits for its reader instead of going unhandled. */
function askEarly<T>(command: string): Promise<T> {
  const answer = invoke<T>(command);
  answer.catch(() => {});
  return answer;
}

/** Runs the page's start-up, once, in its binding order. */
export async function startUp(): Promise<void> {
  // Asked for first, so their round trips overlap building the window.
  const storedSession = askEarly<string | null>('load_session');
  const initialFile = askEarly<string | null>('initial_file');
  extend({ runAction });
  initDocuments();
  initAboutAndHelp();
  ext.initBrowserPane();
  ext.initHttpPanel();
  ext.initTerminalPanel();
  void versionLabel().then((label) => {
    const el = document.getElementById('status-version');
    if (el) el.textContent = label ? `v${label}` : '';
  });
  const panesEl = document.getElementById('panes');
  const resizer = document.createElement('div');
  resizer.id = 'pane-resizer';
  if (panesEl) initPaneResizer(panesEl, resizer);
  setPaneResizerElement(resizer);
  installPageListeners();
  void checkForUpdate();
  ext.initSidebar(sidebarCallbacks());
  checkEditorPreset();
  startChangePoll((handler) => onWindowFocus(handler));
  ext.wirePanelsToPanes();
  document.getElementById('terminal-toggle')?.addEventListener('click', () => ext.toggleTerminal());
  document.getElementById('browser-toggle')?.addEventListener('click', () => ext.toggleBrowser());

  listen<string>('menu', holdWhileModal(runAction));
  await Promise.resolve();

  ext.buildCommandPalette();
  ext.initToolbar();
  initThemePicker();
  restoreZoom();
  onDragDrop((event) => {
    routeDrop(event).catch(showError);
  });
  installZoomHandlers();
  onCloseRequested(handleCloseRequest);
  applyTheme(readThemePref());
  readAutosaveSwitch();
  ext.readFeatureSwitches();

  startTextFontsLoad();
  await createFirstPane();
  reportPageRestart(location.search);
  ext.initFindBar();
  ext.applySpellcheck();
  updateTitles();
  updateStatusCounts();
  ext.refreshToolbar();

  await ext.restoreSession(storedSession);

  let initial: string | null = null;
  try {
    initial = await initialFile;
  } catch (error) {
    showError(error);
  }
  if (initial) {
    // A file named on the command line that cannot be read is reported, not silently dropped.
    await openPath(initial, false).catch(showError);
  } else {
    await ext.openRecentFolder().catch(showError);
  }
  markStartUpDone();
}

/** The notice after the native side restarted the page because its web process ended. */
export function pageRestartNotice(search: string): string | null {
  const reason = new URLSearchParams(search).get('restarted');
  if (reason === 'memory') return 'The editor ran out of memory and was restarted.';
  if (reason !== null) return 'The editor stopped unexpectedly and was restarted.';
  return null;
}

function reportPageRestart(search: string): void {
  const notice = pageRestartNotice(search);
  // Stays until the next notice: the user may not be looking when it appears.
  if (notice) showToast(notice, 'error', 0);
}

/**
 * Records when start-up ended and when the next frame after it was painted
 * (milliseconds since navigation), for the end-to-end tests and benchmarks.
 */
function markStartUpDone(): void {
  const root = document.documentElement;
  root.dataset.startupDone = String(Math.round(performance.now()));
  requestAnimationFrame(() => {
    setTimeout(() => {
      root.dataset.startupPainted = String(Math.round(performance.now()));
      markStartUpPainted();
    }, 0);
  });
}
