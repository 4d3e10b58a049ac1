// The drag handle between two panes; its position is the CSS variable --split.
import { readSplitPercentPref, writePref } from './storage';

const SPLIT_MIN = 20;
const SPLIT_MAX = 80;
const KEY_STEP = 2;

export function clampSplit(value: number): number {
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, value));
}

/** Restores the split and wires pointer, double-click and arrow keys on the resizer. */
export function initPaneResizer(panes: HTMLElement, resizer: HTMLElement): void {
  const set = (value: number, keep: boolean) => {
    const split = clampSplit(value);
    panes.style.setProperty('--split', String(split));
    if (keep) writePref('splitPercent', String(split));
  };
  const current = () => {
    const value = Number(panes.style.getPropertyValue('--split'));
    return Number.isFinite(value) && value !== 0 ? value : 50;
  };

  const stored = readSplitPercentPref();
  if (stored !== null) set(stored, false);

  resizer.setAttribute('role', 'separator');
  resizer.setAttribute('aria-orientation', 'vertical');
  resizer.setAttribute('aria-label', 'Resize panes');
  resizer.tabIndex = 0;

  let dragging = false;
  resizer.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    resizer.setPointerCapture?.(event.pointerId);
    dragging = true;
    document.body.classList.add('resizing');
  });
  resizer.addEventListener('pointermove', (event) => {
    if (!dragging) return;
    const box = panes.getBoundingClientRect();
    if (box.width > 0) set((100 * (event.clientX - box.left)) / box.width, false);
  });
  const end = (event: PointerEvent) => {
    if (!dragging) return;
    dragging = false;
    resizer.releasePointerCapture?.(event.pointerId);
    document.body.classList.remove('resizing');
    set(current(), true);
  };
  resizer.addEventListener('pointerup', end);
  resizer.addEventListener('pointercancel', end);
  resizer.addEventListener('dblclick', () => set(50, true));
  resizer.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    set(current() + (event.key === 'ArrowLeft' ? -KEY_STEP : KEY_STEP), true);
  });
}
