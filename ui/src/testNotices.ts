// Test support: a toast module that records notices instead of showing them.
// Use with: vi.mock('./shell/toast', async (real) => (await import('./testNotices')).recordingToast(await real()));
import type * as Toast from './shell/toast';

/** Notices shown so far: errors as their text, others as "kind: text". */
export const notices: string[] = [];

/** The real toast module with its two notice functions recording into `notices`. */
export function recordingToast(real: typeof Toast): typeof Toast {
  return {
    ...real,
    showError: (e: unknown) => void notices.push(real.errorText(e)),
    showToast: (m: string, kind = 'info') => void notices.push(kind === 'error' ? m : `${kind}: ${m}`),
  };
}
