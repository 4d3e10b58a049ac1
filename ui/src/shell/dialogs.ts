// Questions to the user: the native message box and the in-page confirmation overlay.
import { messageDialog } from '../bridge';

export const APP_TITLE = 'vaxel';

export interface AskOptions {
  title: string;
  kind: 'info' | 'warning';
  okLabel: string;
  cancelLabel: string;
}

/** Native two-button question; true exactly when okLabel was chosen (closing the box is not). */
export async function askNative(message: string, options: AskOptions): Promise<boolean> {
  const answer = await messageDialog(message, options);
  return answer === true;
}

/** The discard question every unsaved-changes prompt uses. */
export function askDiscard(message: string): Promise<boolean> {
  return askNative(message, { title: APP_TITLE, kind: 'warning', okLabel: 'Discard', cancelLabel: 'Cancel' });
}

/** True while any dialog element of the page is open (the overlay does not count). */
export function isDialogOpen(): boolean {
  return document.querySelector('dialog[open]') !== null;
}

/**
 * True while the user is answering something modal: a dialog element or the
 * confirmation overlay. Menu accelerators and page shortcuts wait until it is
 * answered, so nothing acts behind it.
 */
export function isModalOpen(): boolean {
  return isDialogOpen() || document.querySelector('.confirm-overlay') !== null;
}

/** In-page question with "Cancel" and a danger button; true when the danger button was chosen. */
export function confirmOverlay(message: string, dangerLabel: string): Promise<boolean> {
  return new Promise((resolve) => {
    const previous = document.activeElement as HTMLElement | null;
    const overlay = document.createElement('div');
    overlay.className = 'confirm-overlay';
    const box = document.createElement('div');
    box.className = 'confirm-box';
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('aria-modal', 'true');
    const text = document.createElement('p');
    text.textContent = message;
    const buttons = document.createElement('div');
    buttons.className = 'confirm-buttons';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    const danger = document.createElement('button');
    danger.type = 'button';
    danger.className = 'danger';
    danger.textContent = dangerLabel;
    buttons.append(cancel, danger);
    box.append(text, buttons);
    overlay.append(box);

    let done = false;
    const answer = (value: boolean) => {
      if (done) return;
      done = true;
      window.removeEventListener('keydown', onKey, true);
      overlay.remove();
      if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
      resolve(value);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopImmediatePropagation();
        answer(false);
      } else if (event.key === 'Tab') {
        event.preventDefault();
        (document.activeElement === danger ? cancel : danger).focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    danger.addEventListener('click', () => answer(true));
    cancel.addEventListener('click', () => answer(false));
    overlay.addEventListener('pointerdown', (event) => {
      if (!box.contains(event.target as Node)) answer(false);
    });
    document.body.append(overlay);
    cancel.focus();
  });
}
