// The page's start-up sequence, its close handling and drop routing.
import { invoke, listen, onCloseRequested, onDragDrop, onWindowFocus, type DropEvent } from '../bridge';
import { initAboutAndHelp, versionLabel } from './about';
import { PALETTE_ENTRIES, runAction } from './actions';
import { holdWhileModal } from './dialogs';
import { startTextFontsLoad } from './fonts';
import { installMenuKeys } from './menuKeys';
import { markStartUpPainted, startUpPainted } from './startUpPainted';
import { markStartUp } from './startUpMarks';
import { initPaneResizer } from './paneResizer';
import { createCommandPalette } from './palette';
import { readThemePref } from './storage';
import { applyTheme, initThemePicker } from './theme';
import { showError, showToast } from './toast';
import { initToolbar, refreshToolbar, renderToolbarButtons } from './toolbar';
import { checkForUpdate } from './update';
import { installZoomHandlers, restoreZoom } from './zoom';

/** Where a drop on the window goes: (x, y) is the point in page pixels. */
export interface DropTargets {
  pastePathsIntoTerminal(paths: string[], x: number, y: number): void;
  /** Anywhere else: images into the active pane. */
  dropImages(paths: string[], x: number, y: number): Promise<void>;
}

/** The pane and document layer as start-up drives it. */
export interface DocumentSteps {
  /** Wires the panes to the document layer and the page's own listeners; before any pane exists. */
  init(): void;
  /** The handle shown between two panes. */
  setPaneResizer(resizer: HTMLElement): void;
  /** Watches the open files for outside changes: at every focus of the window and while it has it. */
  startChangePoll(onWindowFocus: (handler: (focused: boolean) => void) => void): void;
  readAutosaveSwitch(): void;
  createFirstPane(): Promise<unknown>;
  /** The window title and the status bar's counts, once the first pane is ready. */
  updateTitleAndCounts(): void;
  /** Opens a file named on the command line. */
  openPath(path: string): Promise<unknown>;
}

/** The start-up steps of the features above the shell, in the order main.ts lists them; main.ts hands them over. */
export interface StartUpSteps {
  documents: DocumentSteps;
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
  /** The window's close request: true lets it close. */
  closeRequest(): Promise<boolean>;
  toggleTerminal(): void;
  toggleBrowser(): void;
  drops: DropTargets;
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
  await targets.dropImages(event.paths, x, y);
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
  const documents = steps.documents;
  documents.init();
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
  documents.setPaneResizer(resizer);
  void checkForUpdate();
  steps.initSidebar();
  documents.startChangePoll((handler) => onWindowFocus(handler));
  document.getElementById('terminal-toggle')?.addEventListener('click', () => steps.toggleTerminal());
  document.getElementById('browser-toggle')?.addEventListener('click', () => steps.toggleBrowser());

  // One runner, so a shortcut and a click held behind a dialog keep their order.
  const runMenuAction = holdWhileModal(runAction);
  listen<string>('menu', runMenuAction);
  installMenuKeys(runMenuAction);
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
  onCloseRequested(() => steps.closeRequest());
  applyTheme(readThemePref());
  documents.readAutosaveSwitch();

  // The faces load while the window is built when a document will fill it (named on the
  // command line, or a session to recover); an empty window gets them once it is drawn.
  const documentComing = (answer: Promise<string | null>) => answer.then((value) => value && startTextFontsLoad(), () => {});
  void documentComing(initialFile);
  void documentComing(storedSession);
  await documents.createFirstPane();
  markStartUp('paneBuilt');
  reportPageRestart(location.search);
  steps.initFindBar();
  steps.applySpellcheck();
  documents.updateTitleAndCounts();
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
    await documents.openPath(initial).catch(showError);
  } else {
    await steps.openRecentFolder().catch(showError);
  }
  markStartUpDone();
  void startUpPainted().then(startTextFontsLoad);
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
  markStartUp('done');
  root.dataset.startupDone = String(Math.round(performance.now()));
  requestAnimationFrame(() => {
    setTimeout(() => {
      root.dataset.startupPainted = String(Math.round(performance.now()));
      markStartUpPainted();
    }, 0);
  });
}
