// One notice at a time at the bottom right; one hide timer for the page.

export type ToastKind = 'info' | 'error';

/** Error notices stay at least this long, whatever the caller asked. */
export const ERROR_MIN_MS = 8000;
export const DEFAULT_TOAST_MS = 3500;

let hideTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows a notice; ms ≤ 0 keeps it until the next notice. Never throws. */
export function showToast(message: string, kind: ToastKind | string = 'info', ms = DEFAULT_TOAST_MS): void {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = message;
  el.dataset.kind = kind;
  el.hidden = false;
  if (hideTimer !== undefined) clearTimeout(hideTimer);
  hideTimer = undefined;
  if (ms > 0) {
    const duration = kind === 'error' ? Math.max(ms, ERROR_MIN_MS) : ms;
    hideTimer = setTimeout(() => {
      hideTimer = undefined;
      el.hidden = true;
    }, duration);
  }
}

/** The text of an error as the user sees it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Shows a failure as an error notice with the error's text. */
export function showError(error: unknown): void {
  showToast(errorText(error), 'error');
}
