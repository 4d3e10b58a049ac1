// The page's start-up sequence, its close handling and drop routing.
import type { Node as ProseNode, Schema } from '@milkdown/kit/prose/model';
import { invoke, listen, onCloseRequested, onDragDrop, onWindowFocus, type DropEvent } from '../bridge';
import { initAboutAndHelp, versionLabel } from './about';
import { PALETTE_ENTRIES, runAction } from './actions';
import { askDiscard, holdWhileModal } from './dialogs';
import {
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
import { startTextFontsLoad } from './fonts';
import { markStartUpPainted } from './startUpPainted';
import { initPaneResizer } from './paneResizer';
import { activePane, installPageListeners, panes, updateStatusCounts, updateTitles, type Pane } from '../editor/pane';
import { createCommandPalette } from './palette';
import { readThemePref } from './storage';
import { applyTheme, initThemePicker } from './theme';
import { showError, showToast } from './toast';
import { initToolbar, refreshToolbar, renderToolbarButtons } from './toolbar';
import { checkForUpdate } from './update';
import { installZoomHandlers, restoreZoom } from './zoom';

/** The close question for n dirty panes. */
export function unsavedQuestion(n: number): string {
  return n === 1 ? 'You have unsaved changes. Discard them?' : `${n} documents have unsaved changes. Discard them?`;
}

/** Where a drop on the window goes. */
export interface DropTargets {
  pastePathsIntoTerminal(paths: string[], x: number, y: number): void;
  importImagePaths(pane: Pane, paths: string[], schema: Schema): Promise<ProseNode[]>;
}

/** The start-up steps of the features above the shell, in the order main.ts lists them; main.ts hands them over. */
export interface StartUpSteps {
  initBrowserPane(): void;
  initHttpPanel(): void;
  initTerminalPanel(): void;
  initSidebar(): void;
  /** Once the first pane exists. */
  initFindBar(): void;
  applySpellcheck(): void;
  /** Recovery offer; resolves once answered (or when there is nothing to recover). */
  restoreSession(stored: Promise<string | null>): Promise<void>;
  openRecentFolder(): Promise<void>;
  /** The recovery session at a normal close (the user has answered for every unsaved pane). */
  endSession(): Promise<void>;
  toggleTerminal(): void;
  toggleBrowser(): void;
  drops: DropTargets;
}

/** The window's close request: autosaves flushed in pane order, then one question. True lets it close. */
export async function handleCloseRequest(endSession: () => Promise<void>): Promise<boolean> {
  for (const pane of [...panes]) await runAutosave(pane);
  const dirty = panes.filter((pane) => refreshDirty(pane)).length;
  if (dirty > 0 && !(await askDiscard(unsavedQuestion(dirty)))) return false;
  cancelSessionSave();
  try {
    await endSession();
  } catch {
    // The window closes anyway; a stale session only means a recovery offer next time.
  }
  return true;
}

function inside(rect: DOMRect, x: number, y: number): boolean {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

/** A drop on the window: paths into the terminal under the point, or images into the active pane. */
export async function routeDrop(event: DropEvent, targets: DropTargets): Promise<void> {
  if (event.type !== 'drop') return;
  const ratio = window.devicePixelRatio || 1;
  const x = event.position.x / ratio;
  const y = event.position.y / ratio;
  const terminal = document.getElementById('terminal-panel');
  if (terminal && !terminal.hidden && inside(terminal.getBoundingClientRect(), x, y)) {
    targets.pastePathsIntoTerminal(event.paths, x, y);
    return;
  }
  const pane = activePane();
  if (!pane || pane.sourceMode) return;
  const view = editorView(pane.editor);
  const nodes = await targets.importImagePaths(pane, event.paths, view.state.schema);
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

/** A command's answer asked for now and read later; a failure waits for its reader instead of going unhandled. */
function askEarly<T>(command: string): Promise<T> {
  const answer = invoke<T>(command);
  answer.catch(() => {});
  return answer;
}

/** Runs the page's start-up, once, in its binding order. */
export async function startUp(steps: StartUpSteps): Promise<void> {
  // Asked for first, so their round trips overlap building the window.
  const storedSession = askEarly<string | null>('load_session');
  const initialFile = askEarly<string | null>('initial_file');
  initDocuments();
  initAboutAndHelp();
  steps.initBrowserPane();
  steps.initHttpPanel();
  steps.initTerminalPanel();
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
  steps.initSidebar();
  checkEditorPreset();
  startChangePoll((handler) => onWindowFocus(handler));
  document.getElementById('terminal-toggle')?.addEventListener('click', () => steps.toggleTerminal());
  document.getElementById('browser-toggle')?.addEventListener('click', () => steps.toggleBrowser());

  listen<string>('menu', holdWhileModal(runAction));
  await Promise.resolve();

  createCommandPalette(PALETTE_ENTRIES, (id) => void runAction(id));
  const toolbar = document.getElementById('toolbar');
  const toolbarActions = document.getElementById('toolbar-actions');
  if (toolbarActions) renderToolbarButtons(toolbarActions);
  if (toolbar) initToolbar(toolbar, (id) => void runAction(id));
  initThemePicker();
  restoreZoom();
  onDragDrop((event) => {
    routeDrop(event, steps.drops).catch(showError);
  });
  installZoomHandlers();
  onCloseRequested(() => handleCloseRequest(steps.endSession));
  applyTheme(readThemePref());
  readAutosaveSwitch();

  startTextFontsLoad();
  await createFirstPane();
  reportPageRestart(location.search);
  steps.initFindBar();
  steps.applySpellcheck();
  updateTitles();
  updateStatusCounts();
  refreshToolbar();

  await steps.restoreSession(storedSession);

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
    await steps.openRecentFolder().catch(showError);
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
