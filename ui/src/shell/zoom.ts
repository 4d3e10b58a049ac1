// Text zoom and sidebar zoom: two factors published as CSS variables and stored.
import { isDialogOpen } from './dialogs';
import { readNonZeroNumber, writePref } from './storage';

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.1;

let textZoom = 1;
let sidebarZoom = 1;

/** min(3, max(0.5, value rounded to two decimals)). */
export function clampZoom(value: number): number {
  const rounded = Math.round(value * 100) / 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, rounded));
}

export function getZoom(): number {
  return textZoom;
}

export function getSidebarZoom(): number {
  return sidebarZoom;
}

export function setZoom(value: number): void {
  textZoom = clampZoom(value);
  document.documentElement.style.setProperty('--zoom', String(textZoom));
  writePref('zoom', String(textZoom));
}

export function setSidebarZoom(value: number): void {
  sidebarZoom = clampZoom(value);
  document.documentElement.style.setProperty('--sidebar-zoom', String(sidebarZoom));
  writePref('sidebar-zoom', String(sidebarZoom));
}

/** Restores both factors from storage (a factor that is not a non-zero number is left at 1). */
export function restoreZoom(): void {
  const stored = readNonZeroNumber('zoom');
  if (stored !== null) setZoom(stored);
  const storedSidebar = readNonZeroNumber('sidebar-zoom');
  if (storedSidebar !== null) setSidebarZoom(storedSidebar);
}

/** What the terminal panel offers to zoom; filled in when the terminal exists. */
export interface TerminalZoom {
  /** The panel when shown, for hit tests; null when hidden or absent. */
  panel(): HTMLElement | null;
  changeFontSize(delta: number): void;
  resetFontSize(): void;
}

const noTerminal: TerminalZoom = {
  panel: () => {
    const el = document.getElementById('terminal-panel');
    return el && !el.hidden ? el : null;
  },
  changeFontSize: () => {},
  resetFontSize: () => {},
};

let terminal: TerminalZoom = noTerminal;

/** The terminal layer hands over its font-size operations here. */
export function setTerminalZoom(next: TerminalZoom): void {
  terminal = next;
}

function within(el: Element | null, target: EventTarget | null): boolean {
  return !!el && target instanceof Node && el.contains(target);
}

/** Ctrl+wheel: zoom what lies under the pointer; never lets the page scroll or the view zoom. */
export function onZoomWheel(event: WheelEvent): void {
  if (!event.ctrlKey) return;
  event.preventDefault();
  if (isDialogOpen()) return;
  const step = event.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP;
  if (within(terminal.panel(), event.target)) terminal.changeFontSize(step > 0 ? 1 : -1);
  else if (within(document.getElementById('sidebar'), event.target)) setSidebarZoom(sidebarZoom + step);
  else setZoom(textZoom + step);
}

/** Ctrl with "+"/"=", "-" or "0" (Alt not held): text zoom, or the terminal's font when it has focus. */
export function onZoomKey(event: KeyboardEvent): void {
  if (!event.ctrlKey || event.altKey) return;
  const key = event.key;
  const action = key === '+' || key === '=' ? 'in' : key === '-' ? 'out' : key === '0' ? 'reset' : null;
  if (!action) return;
  event.preventDefault();
  if (isDialogOpen()) return;
  if (within(terminal.panel(), document.activeElement)) {
    if (action === 'reset') terminal.resetFontSize();
    else terminal.changeFontSize(action === 'in' ? 1 : -1);
    return;
  }
  if (action === 'in') setZoom(textZoom + ZOOM_STEP);
  else if (action === 'out') setZoom(textZoom - ZOOM_STEP);
  else setZoom(1);
}

/** Registers the wheel and key handlers ahead of all others. */
export function installZoomHandlers(): void {
  window.addEventListener('wheel', onZoomWheel, { capture: true, passive: false });
  window.addEventListener('keydown', onZoomKey, { capture: true });
}
