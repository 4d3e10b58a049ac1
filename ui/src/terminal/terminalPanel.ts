// The terminal panel: up to three xterm.js terminals side by side at the bottom
// of the window, each connected to one native shell session by its slot id.
import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import '@xterm/xterm/css/xterm.css';
import '../../styles/terminal.css';
import { invoke, listen } from '../bridge';
import { activePane, focusPane } from '../editor/pane';
import { showContextMenu } from '../shell/contextMenu';
import { APP_TITLE, askNative } from '../shell/dialogs';
import { documentFolder } from '../shell/documentPath';
import { terminalPanelHasFocus } from '../shell/actions';
import { readTerminalFontSizePref, readTerminalHeightPref, writePref } from '../shell/storage';
import { showToast } from '../shell/toast';
import { getOpenFolder, getSelectedFolder } from '../workspace/sidebar';
import { barButton } from './cellBar';
import { Backlog } from './terminalPace';
import { FloodCursor } from './floodCursor';
import { droppedPathsText } from './pastePaths';
import { pageColours, terminalThemeFor } from './terminalTheme';
import { loadXterm, xterm } from './xtermLoader';

export const MAX_TERMINALS = 3;
export const DEFAULT_FONT_SIZE = 13;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 32;
export const MIN_CELL_WIDTH = 120;
export const MIN_PANEL_HEIGHT = 120;
export const MAX_PANEL_SHARE = 0.8;
export const SCROLLBACK = 5000;
export const MIDDLE_PASTE_WINDOW_MS = 500;

export interface TerminalCell {
  id: number;
  el: HTMLElement;
  host: HTMLElement;
  title: HTMLElement;
  term: Terminal;
  fit: FitAddon;
  /** Generation of the current run; 0 while a start is pending. */
  generation: number;
  /** Exits that arrived while the start was pending. */
  exits: number[];
  observer: ResizeObserver;
  backlog: Backlog;
  floodCursor: FloodCursor;
}

/** What the panel needs of the browser pane, which lives in the same grid. */
export interface BrowserCellHooks {
  isOpen(): boolean;
  cell(): HTMLElement | null;
  setVisible(visible: boolean): void;
  syncBounds(): void;
}

const noBrowser: BrowserCellHooks = { isOpen: () => false, cell: () => null, setVisible: () => {}, syncBounds: () => {} };
let browser: BrowserCellHooks = noBrowser;

/** The browser pane installs its hooks here. */
export function setBrowserCellHooks(hooks: BrowserCellHooks): void {
  browser = hooks;
}

export const terminalCells: TerminalCell[] = [];
let lastFocusedTerminal: TerminalCell | null = null;
let listenersRegistered = false;
let fontSize = DEFAULT_FONT_SIZE;

function panel(): HTMLElement | null {
  return document.getElementById('terminal-panel');
}

function grid(): HTMLElement | null {
  return document.getElementById('terminal-grid');
}

// ---- panel state --------------------------------------------------------

export function setTerminalPanelHidden(hidden: boolean): void {
  const el = panel();
  if (el) el.hidden = hidden;
  const toggle = document.getElementById('terminal-toggle');
  toggle?.classList.toggle('active', !hidden);
  toggle?.setAttribute('aria-pressed', hidden ? 'false' : 'true');
  browser.setVisible(!hidden);
  browser.syncBounds();
}

export function hideTerminalPanel(): void {
  setTerminalPanelHidden(true);
}

export function terminalLimit(): number {
  return browser.isOpen() ? MAX_TERMINALS - 1 : MAX_TERMINALS;
}

export function terminalCount(): number {
  return terminalCells.length;
}

export function terminalPanelShown(): boolean {
  const el = panel();
  return !!el && !el.hidden;
}

export function terminalSlotFree(): boolean {
  return terminalCount() < terminalLimit();
}

/** The panel is shown and holds the focus (the browser's address field included). */
export function terminalFocused(): boolean {
  return terminalPanelHasFocus();
}

export function currentTerminal(): TerminalCell | null {
  const active = document.activeElement;
  const focused = terminalCells.find((cell) => active && cell.el.contains(active));
  if (focused) return focused;
  if (lastFocusedTerminal && terminalCells.includes(lastFocusedTerminal)) return lastFocusedTerminal;
  return terminalCells[0] ?? null;
}

// ---- sizing and looks ---------------------------------------------------

export function fitTerminal(cell: TerminalCell): void {
  if (!terminalPanelShown()) return;
  try {
    cell.fit.fit();
  } catch {
    return;
  }
  void invoke('term_resize', { id: cell.id, rows: cell.term.rows, cols: cell.term.cols }).catch(() => {});
}

export function fitAllTerminals(): void {
  for (const cell of terminalCells) fitTerminal(cell);
}

export function applyTerminalTheme(): void {
  const theme = terminalThemeFor(pageColours());
  for (const cell of terminalCells) cell.term.options.theme = theme;
}

export function changeTerminalFontSize(delta?: number): void {
  fontSize = delta === undefined ? DEFAULT_FONT_SIZE : Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, fontSize + delta));
  for (const cell of terminalCells) cell.term.options.fontSize = fontSize;
  fitAllTerminals();
  writePref('terminalFontSize', String(fontSize));
}

export function terminalFontSize(): number {
  return fontSize;
}

export function setTerminalHeight(px: number, save = true): void {
  const height = Math.round(Math.min(MAX_PANEL_SHARE * window.innerHeight, Math.max(MIN_PANEL_HEIGHT, px)));
  const el = panel();
  if (el) el.style.height = `${height}px`;
  if (el) el.style.flexBasis = `${height}px`;
  if (save) writePref('terminalHeight', String(height));
}

// ---- grid ---------------------------------------------------------------

function gridCells(): HTMLElement[] {
  return Array.from(grid()?.children ?? []).filter((el): el is HTMLElement => el.classList.contains('terminal-cell'));
}

export function createTerminalDivider(): HTMLElement {
  const divider = document.createElement('div');
  divider.className = 'terminal-divider';
  divider.setAttribute('role', 'separator');
  divider.setAttribute('aria-orientation', 'vertical');
  divider.addEventListener('pointerdown', (event) => {
    const cells = gridCells();
    const right = divider.nextElementSibling as HTMLElement | null;
    const index = right ? cells.indexOf(right) : -1;
    if (index <= 0) return;
    event.preventDefault();
    divider.setPointerCapture(event.pointerId);
    const widths = cells.map((cell) => Math.max(MIN_CELL_WIDTH, cell.getBoundingClientRect().width));
    cells.forEach((cell, i) => {
      cell.style.flex = `${widths[i]} 1 0`;
    });
    const left = cells[index - 1];
    const a = widths[index - 1];
    const o = widths[index - 1] + widths[index];
    const s = event.clientX;
    const move = (e: PointerEvent) => {
      const leftWidth = Math.min(o - MIN_CELL_WIDTH, Math.max(MIN_CELL_WIDTH, a + e.clientX - s));
      left.style.flexGrow = String(leftWidth);
      right!.style.flexGrow = String(o - leftWidth);
    };
    const end = () => {
      if (divider.hasPointerCapture(event.pointerId)) divider.releasePointerCapture(event.pointerId);
      divider.removeEventListener('pointermove', move);
      divider.removeEventListener('pointerup', end);
      divider.removeEventListener('pointercancel', end);
      divider.removeEventListener('lostpointercapture', end);
    };
    divider.addEventListener('pointermove', move);
    divider.addEventListener('pointerup', end);
    divider.addEventListener('pointercancel', end);
    divider.addEventListener('lostpointercapture', end);
  });
  return divider;
}

export function relayoutTerminalGrid(): void {
  const g = grid();
  if (!g) return;
  for (const divider of Array.from(g.querySelectorAll('.terminal-divider'))) divider.remove();
  const cells = gridCells();
  cells.forEach((cell, i) => {
    cell.style.flex = '';
    if (i > 0) g.insertBefore(createTerminalDivider(), cell);
  });
}

export function updateSplitButtons(): void {
  const disabled = terminalCount() >= terminalLimit();
  for (const button of Array.from(document.querySelectorAll<HTMLButtonElement>('#terminal-grid .terminal-split')))
    button.disabled = disabled;
}

// ---- traffic ------------------------------------------------------------

type Base64Decoder = (text: string) => Uint8Array;
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;

export function decodeBase64Bytes(text: string): Uint8Array {
  // The engine's own decoder is several times faster than a loop over atob's
  // string, and a flood decodes megabytes a second on the thread that draws.
  if (nativeFromBase64) return nativeFromBase64.call(Uint8Array, text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function cellById(id: unknown): TerminalCell | null {
  return terminalCells.find((cell) => cell.id === id) ?? null;
}

/** The backlog of the terminal in slot `id`, for the output pacing. */
export function terminalBacklog(id: number): Backlog | null {
  return cellById(id)?.backlog ?? null;
}

export async function listenTerminalEvents(): Promise<void> {
  if (listenersRegistered) return;
  listenersRegistered = true;
  listen<{ id: number; data: string }>('term-data', ({ id, data }) => {
    const cell = cellById(id);
    if (!cell) return;
    const bytes = decodeBase64Bytes(data);
    cell.term.write(bytes, cell.backlog.add(bytes.length));
    cell.floodCursor.wrote();
  });
  listen<{ id: number; generation: number }>('term-exit', ({ id, generation }) => {
    const cell = cellById(id);
    if (!cell) return;
    if (cell.generation === 0) cell.exits.push(generation);
    else if (cell.generation === generation) closeTerminal(cell);
  });
}

// ---- cells --------------------------------------------------------------

function terminalFontFamily(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim() || 'monospace';
}

// Input methods write into xterm's hidden field; once a composition (or a plain
// input) is through, the field is emptied so the next one starts clean.
function wireInputMethod(host: HTMLElement): void {
  const field = host.querySelector<HTMLTextAreaElement>('.xterm-helper-textarea');
  if (!field) return;
  let composing = false;
  const clearSoon = () =>
    setTimeout(() => {
      if (!composing) field.value = '';
    }, 0);
  field.addEventListener('compositionstart', () => {
    composing = true;
  });
  field.addEventListener('compositionend', () => {
    composing = false;
    clearSoon();
  });
  field.addEventListener('input', (event) => {
    if (!(event as InputEvent).isComposing && !composing) clearSoon();
  });
}

function wireClipboard(cell: TerminalCell): void {
  const { host, term } = cell;
  term.onSelectionChange(() => {
    const text = term.getSelection();
    if (text) void invoke('primary_set', { text }).catch(() => {});
  });
  let middleDownAt = -Infinity;
  host.addEventListener(
    'mousedown',
    (event) => {
      if (event.button === 1) middleDownAt = performance.now();
    },
    true,
  );
  // The web view's own middle-click paste would bypass the shell's paste handling.
  host.addEventListener(
    'paste',
    (event) => {
      if (performance.now() - middleDownAt <= MIDDLE_PASTE_WINDOW_MS) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );
  host.addEventListener('auxclick', (event) => {
    if (event.button !== 1) return;
    void invoke<string>('primary_get')
      .then((text) => {
        if (text) term.paste(text);
      })
      .catch(() => {});
  });
  host.addEventListener(
    'contextmenu',
    (event) => {
      event.preventDefault();
      event.stopPropagation();
      showContextMenu(
        [
          [
            { label: 'Copy', run: () => copySelection(term) },
            { label: 'Paste', run: () => pasteClipboard(term) },
          ],
          'separator',
          { label: 'Select all', run: () => term.selectAll() },
          { label: 'Clear', run: () => term.clear() },
        ],
        event.clientX,
        event.clientY,
      );
    },
    true,
  );
}

async function copySelection(term: Terminal): Promise<void> {
  const text = term.getSelection();
  if (!text) return;
  try {
    await invoke('clipboard_set', { text });
  } catch (error) {
    showToast(String(error), 'error');
  }
}

async function pasteClipboard(term: Terminal): Promise<void> {
  let text = '';
  try {
    text = await invoke<string>('clipboard_get');
  } catch {
    text = '';
  }
  if (text) term.paste(text);
  else showToast('Clipboard empty or unreadable', 'error');
  term.focus();
}

function smallestFreeId(): number {
  for (let id = 0; id < MAX_TERMINALS; id++) if (!terminalCells.some((cell) => cell.id === id)) return id;
  return MAX_TERMINALS - 1;
}

/** Needs the terminal library loaded (`loadXterm`). */
function createTerminalCell(): TerminalCell {
  const { Terminal, FitAddon } = xterm();
  const id = smallestFreeId();
  const el = document.createElement('div');
  el.className = 'terminal-cell';
  const bar = document.createElement('div');
  bar.className = 'terminal-bar';
  const title = document.createElement('span');
  title.className = 'terminal-title';
  title.textContent = 'Terminal';
  const host = document.createElement('div');
  host.className = 'terminal-host';
  el.append(bar, host);
  const g = grid();
  const browserCell = browser.isOpen() ? browser.cell() : null;
  if (g && browserCell && browserCell.parentElement === g) g.insertBefore(el, browserCell);
  else g?.append(el);

  const term = new Terminal({
    fontFamily: terminalFontFamily(),
    fontSize,
    cursorBlink: true,
    scrollback: SCROLLBACK,
    allowProposedApi: false,
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(host);
  wireInputMethod(host);

  const backlog = new Backlog();
  const cell: TerminalCell = {
    id,
    el,
    host,
    title,
    term,
    fit,
    generation: 0,
    exits: [],
    observer: new ResizeObserver(() => fitTerminal(cell)),
    backlog,
    floodCursor: new FloodCursor(term, () => backlog.size),
  };
  terminalCells.push(cell);
  relayoutTerminalGrid();
  lastFocusedTerminal = cell;

  bar.append(
    title,
    barButton('terminal-split', '+', 'New terminal (Ctrl+Shift+T)', () => {
      newTerminal(terminalFolder()).catch(() => {});
    }),
    barButton('terminal-hide', '▾', 'Hide terminal (Ctrl+Shift+T)', hideTerminalPanel),
    barButton('terminal-close', '✕', 'Close this terminal', () => closeTerminal(cell)),
  );
  el.addEventListener('focusin', () => {
    lastFocusedTerminal = cell;
  });
  wireClipboard(cell);
  term.onData((data) => {
    void invoke('term_write', { id: cell.id, data }).catch(() => {});
  });
  cell.observer.observe(host);
  updateSplitButtons();
  return cell;
}

export async function startTerminal(cell: TerminalCell, folder: string | null): Promise<void> {
  cell.generation = 0;
  cell.exits = [];
  fitTerminal(cell);
  cell.term.reset();
  const generation = await invoke<number>('term_start', {
    id: cell.id,
    cwd: folder ?? null,
    rows: cell.term.rows,
    cols: cell.term.cols,
  });
  cell.generation = generation;
  cell.title.textContent = folder ?? 'Terminal';
  cell.title.title = folder ?? '';
  if (cell.exits.includes(generation)) closeTerminal(cell);
}

export function closeTerminal(cell: TerminalCell): void {
  const index = terminalCells.indexOf(cell);
  if (index < 0) return;
  terminalCells.splice(index, 1);
  cell.observer.disconnect();
  void invoke('term_stop', { id: cell.id }).catch(() => {});
  cell.backlog.release();
  cell.floodCursor.stop();
  cell.term.dispose();
  cell.el.remove();
  relayoutTerminalGrid();
  if (lastFocusedTerminal === cell) lastFocusedTerminal = terminalCells[0] ?? null;
  updateSplitButtons();
  if (terminalCells.length === 0 && !browser.isOpen()) {
    hideTerminalPanel();
  } else {
    fitAllTerminals();
    currentTerminal()?.term.focus();
  }
}

// ---- flows --------------------------------------------------------------

/** The folder a new shell starts in: the sidebar's choice, else the active document's folder. */
export function terminalFolder(): string | null {
  const chosen = getSelectedFolder() ?? getOpenFolder();
  if (chosen) return chosen;
  return documentFolder(activePane()?.path ?? null);
}

export async function showTerminalPanel(folder: string | null): Promise<void> {
  await loadXterm();
  setTerminalPanelHidden(false);
  void listenTerminalEvents();
  if (terminalCells.length === 0 && !browser.isOpen()) {
    const cell = createTerminalCell();
    applyTerminalTheme();
    await startTerminal(cell, folder);
  }
  applyTerminalTheme();
  fitAllTerminals();
  currentTerminal()?.term.focus();
}

export async function newTerminal(folder: string | null): Promise<void> {
  await loadXterm();
  if (terminalCells.length === 0 && !browser.isOpen()) return showTerminalPanel(folder);
  if (terminalCount() >= terminalLimit()) return;
  setTerminalPanelHidden(false);
  void listenTerminalEvents();
  const cell = createTerminalCell();
  applyTerminalTheme();
  fitAllTerminals();
  await startTerminal(cell, folder);
  cell.term.focus();
}

export async function restartTerminal(folder: string | null, target: TerminalCell | null = null): Promise<void> {
  await loadXterm();
  setTerminalPanelHidden(false);
  void listenTerminalEvents();
  const cell = target ?? currentTerminal() ?? createTerminalCell();
  applyTerminalTheme();
  await startTerminal(cell, folder);
  fitAllTerminals();
  cell.term.focus();
}

/** The question before a restart would end the program running in the current terminal. */
export function endProgramQuestion(program: string, folder: string): string {
  return `${program || 'A program'} is running in the terminal. End it and restart the terminal in ${folder}?`;
}

/**
 * The sidebar's "Open terminal here": restarts the current terminal in `folder`,
 * unless that would end a program running in it (an editor with unsaved text, a
 * build, a remote session). Then a free slot takes the new shell, or, with none
 * free, the user decides.
 */
export async function openTerminalHere(folder: string): Promise<void> {
  const cell = currentTerminal();
  if (cell && cell.generation !== 0) {
    let running: string | null;
    try {
      running = await invoke<string | null>('term_foreground', { id: cell.id });
    } catch {
      running = ''; // unknown: as careful as with a running program
    }
    if (running !== null) {
      if (terminalSlotFree()) return newTerminal(folder);
      const end = await askNative(endProgramQuestion(running, folder), {
        title: APP_TITLE,
        kind: 'warning',
        okLabel: 'End program',
        cancelLabel: 'Cancel',
      });
      if (!end) return;
      // The question may have moved the focus: restart the terminal it was about.
      if (terminalCells.includes(cell)) return restartTerminal(folder, cell);
    }
  }
  return restartTerminal(folder);
}

export async function toggleTerminal(): Promise<void> {
  const shown = terminalPanelShown();
  const focusInside = terminalFocused();
  if (
    shown &&
    ((terminalCount() === 0 && browser.isOpen()) || (focusInside && terminalCount() > 0 && terminalSlotFree()))
  ) {
    return newTerminal(terminalFolder());
  }
  if (shown) {
    hideTerminalPanel();
    const pane = activePane();
    if (pane) focusPane(pane);
    return;
  }
  return showTerminalPanel(terminalFolder());
}

/** Called by the browser pane once its cell is gone. */
export function onBrowserCellClosed(): void {
  relayoutTerminalGrid();
  updateSplitButtons();
  if (terminalCells.length === 0) hideTerminalPanel();
  else fitAllTerminals();
}

export function pastePathsIntoTerminal(paths: string[], x: number, y: number): void {
  const target =
    terminalCells.find((cell) => {
      const r = cell.el.getBoundingClientRect();
      return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }) ?? currentTerminal();
  if (!target) return;
  target.term.paste(droppedPathsText(paths));
  target.term.focus();
}

// ---- start-up -----------------------------------------------------------

function wirePanelResizer(): void {
  const resizer = document.getElementById('terminal-resizer');
  const el = panel();
  if (!resizer || !el) return;
  resizer.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    resizer.setPointerCapture(event.pointerId);
    const startY = event.clientY;
    const startHeight = el.getBoundingClientRect().height;
    const move = (e: PointerEvent) => setTerminalHeight(startHeight + startY - e.clientY, false);
    const end = () => {
      if (resizer.hasPointerCapture(event.pointerId)) resizer.releasePointerCapture(event.pointerId);
      resizer.removeEventListener('pointermove', move);
      resizer.removeEventListener('pointerup', end);
      resizer.removeEventListener('pointercancel', end);
      setTerminalHeight(el.getBoundingClientRect().height, true);
    };
    resizer.addEventListener('pointermove', move);
    resizer.addEventListener('pointerup', end);
    resizer.addEventListener('pointercancel', end);
  });
}

/** Reads the panel's preferences and wires its static parts; no shell starts yet. */
export function initTerminalPanel(): void {
  fontSize = readTerminalFontSizePref() ?? DEFAULT_FONT_SIZE;
  const height = readTerminalHeightPref(window.innerHeight);
  if (height !== null) setTerminalHeight(height, false);
  wirePanelResizer();
  new MutationObserver(() => applyTerminalTheme()).observe(document.documentElement, {
    attributes: true,
    attributeFilter: ['data-theme'],
  });
  window.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () => applyTerminalTheme());
}
