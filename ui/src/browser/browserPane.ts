// The browser pane's place in the page: the rightmost cell of the terminal grid,
// a bar with back, forward, reload and the address, and an empty placeholder over
// which the native web view is laid. The page measures the placeholder and tells
// the native side whenever the layout may have moved it.
import '../../styles/browser.css';
import { invoke, listen } from '../bridge';
import { askNative } from '../shell/dialogs';
import { showToast } from '../shell/toast';
import { barButton } from '../terminal/cellBar';

export const BOUNDS_SETTLE_MS = 150;

export interface BrowserRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BrowserCallbacks {
  close(): void;
  hidePanel(): void;
}

interface State {
  cell: HTMLElement | null;
  host: HTMLElement | null;
  address: HTMLInputElement | null;
  observer: ResizeObserver | null;
  visible: boolean;
  listening: boolean;
  /** Page overlays (menus, dialogs, notices, the palette) are open: the native view must not cover them. */
  covered: boolean;
  onClose: () => void;
  hidePanel: () => void;
  boundsTimer: ReturnType<typeof setTimeout> | undefined;
}

const state: State = {
  cell: null,
  host: null,
  address: null,
  observer: null,
  visible: false,
  listening: false,
  covered: false,
  onClose: () => {},
  hidePanel: () => {},
  boundsTimer: undefined,
};

export function isBrowserOpen(): boolean {
  return state.cell !== null;
}

export function currentBrowserCell(): HTMLElement | null {
  return state.cell;
}

/** The placeholder's rectangle in CSS pixels, cut at the top of the status bar. */
export function browserRect(): BrowserRect {
  const r = state.host?.getBoundingClientRect() ?? new DOMRect(0, 0, 1, 1);
  const status = document.getElementById('statusbar');
  const bottom = status ? status.getBoundingClientRect().top : window.innerHeight;
  return { x: r.left, y: r.top, width: r.width, height: Math.max(1, Math.min(r.height, bottom - r.top)) };
}

function sendBounds(): void {
  void invoke('browser_bounds', { ...browserRect() }).catch(() => {});
}

export function syncBrowserBounds(): void {
  if (!state.cell || !state.visible) return;
  sendBounds();
  if (state.boundsTimer !== undefined) clearTimeout(state.boundsTimer);
  state.boundsTimer = setTimeout(() => {
    state.boundsTimer = undefined;
    sendBounds();
  }, BOUNDS_SETTLE_MS);
}

// The native view is shown only while the panel wants it and no page overlay is open.
function applyVisibility(): void {
  if (!state.cell) return;
  if (state.visible && !state.covered) void invoke('browser_show', { url: null, ...browserRect() }).catch(() => {});
  else void invoke('browser_hide').catch(() => {});
}

export function setBrowserVisible(visible: boolean): void {
  state.visible = visible;
  applyVisibility();
}

/** Hides the native view while a page overlay is open, and brings it back after. */
export function setBrowserCovered(covered: boolean): void {
  if (state.covered === covered) return;
  state.covered = covered;
  applyVisibility();
}

export async function browserGo(url?: string): Promise<void> {
  const field = state.address;
  if (!field) return;
  try {
    field.value = await invoke<string>('browser_go', { url: url ?? field.value });
  } catch (error) {
    showToast(String(error), 'error');
  }
}

export async function listenBrowserEvents(): Promise<void> {
  if (state.listening) return;
  state.listening = true;
  listen<{ url: string }>('browser-url', ({ url }) => {
    const field = state.address;
    // A field being edited keeps its text; once the pane itself has the keyboard
    // (the page has lost it), the field is no longer being edited.
    if (!field || (document.activeElement === field && document.hasFocus())) return;
    field.value = url === 'about:blank' ? '' : url;
  });
  listen<{ title: string }>('browser-title', ({ title }) => {
    if (state.address) state.address.title = title;
  });
  listen<{ message: string; error: boolean }>('browser-download', ({ message, error }) => {
    showToast(message, error ? 'error' : 'info');
  });
}

function setToggle(on: boolean): void {
  const toggle = document.getElementById('browser-toggle');
  toggle?.classList.toggle('active', on);
  toggle?.setAttribute('aria-pressed', on ? 'true' : 'false');
}

export async function openBrowserCell(grid: HTMLElement, callbacks: BrowserCallbacks, url = 'about:blank'): Promise<HTMLElement> {
  if (state.cell) return state.cell;
  state.onClose = callbacks.close;
  state.hidePanel = callbacks.hidePanel;
  await listenBrowserEvents();

  const cell = document.createElement('div');
  cell.className = 'terminal-cell browser-cell';
  const bar = document.createElement('div');
  bar.className = 'terminal-bar browser-bar';
  const address = document.createElement('input');
  address.type = 'text';
  address.className = 'browser-address';
  address.placeholder = 'Address';
  address.spellcheck = false;
  address.autocomplete = 'off';
  address.setAttribute('aria-label', 'Address');
  const nav = (action: string) => () => void invoke('browser_nav', { action }).catch(() => {});
  bar.append(
    barButton('browser-back', '←', 'Back', nav('back')),
    barButton('browser-forward', '→', 'Forward', nav('forward')),
    barButton('browser-reload', '↻', 'Reload', nav('reload')),
    address,
    barButton('terminal-hide', '▾', 'Hide panel (Ctrl+Shift+T)', () => state.hidePanel()),
    barButton('terminal-close', '✕', 'Close browser', () => closeBrowser()),
  );
  const host = document.createElement('div');
  host.className = 'browser-host';
  cell.append(bar, host);
  grid.append(cell);
  state.cell = cell;
  state.host = host;
  state.address = address;
  state.visible = true;
  setToggle(true);

  address.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void browserGo(address.value);
    } else if (event.key === 'Escape') {
      address.blur();
    }
  });
  address.addEventListener('focus', () => address.select());

  const observer = new ResizeObserver(() => syncBrowserBounds());
  observer.observe(host);
  observer.observe(document.body);
  const panel = document.getElementById('terminal-panel');
  if (panel) observer.observe(panel);
  state.observer = observer;

  try {
    await invoke('browser_show', { url: url === 'about:blank' ? null : url, ...browserRect() });
  } catch (error) {
    showToast(String(error), 'error');
    closeBrowser();
    return cell;
  }
  if (state.covered) void invoke('browser_hide').catch(() => {});
  if (url === 'about:blank') address.focus();
  else address.value = url;
  return cell;
}

export function closeBrowser(): void {
  if (!state.cell) return;
  state.observer?.disconnect();
  state.cell.remove();
  state.cell = null;
  state.host = null;
  state.address = null;
  state.observer = null;
  if (state.boundsTimer !== undefined) clearTimeout(state.boundsTimer);
  state.boundsTimer = undefined;
  setToggle(false);
  void invoke('browser_close').catch(() => {});
  state.onClose();
}

/** What toggleBrowser needs of the terminal panel. */
export interface TerminalPanelHooks {
  panelShown(): boolean;
  setPanelHidden(hidden: boolean): void;
  /** Cells of running terminals, left to right. */
  terminalCount(): number;
  closeRightmostTerminal(): void;
  afterBrowserOpened(): void;
  onBrowserCellClosed(): void;
}

export const BROWSER_SLOT_QUESTION = 'The browser needs the third terminal slot: the rightmost shell will be ended.';

export async function toggleBrowser(panel: TerminalPanelHooks, url?: string): Promise<void> {
  if (state.cell) {
    if (url !== undefined) {
      panel.setPanelHidden(false);
      await browserGo(url);
    } else if (!panel.panelShown()) {
      panel.setPanelHidden(false);
    } else {
      closeBrowser();
    }
    return;
  }
  panel.setPanelHidden(false);
  if (panel.terminalCount() >= 3) {
    const end = await askNative(BROWSER_SLOT_QUESTION, {
      title: 'vaxel',
      kind: 'warning',
      okLabel: 'End shell',
      cancelLabel: 'Cancel',
    });
    if (!end) return;
    panel.closeRightmostTerminal();
  }
  const grid = document.getElementById('terminal-grid');
  if (!grid) return;
  await openBrowserCell(grid, { close: panel.onBrowserCellClosed, hidePanel: () => panel.setPanelHidden(true) }, url ?? 'about:blank');
  panel.afterBrowserOpened();
  syncBrowserBounds();
}
