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
 * confirmation overlay. Menu items and accelerators wait until it is answered
 * (`holdWhileModal`), so nothing acts behind it.
 */
export function isModalOpen(): boolean {
  return isDialogOpen() || document.querySelector('.confirm-overlay') !== null;
}

/** Resolves once nothing modal is open: at once when nothing is. */
export function whenNoModalOpen(): Promise<void> {
  if (!isModalOpen()) return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (isModalOpen()) return;
      observer.disconnect();
      resolve();
    });
    // Closing a dialog drops its open attribute; answering the overlay removes it.
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
  });
}

/**
 * Runs actions by id, holding those that arrive while something modal is open
 * until it is answered; then they run one after another, in the order they came,
 * each once however often it was pressed meanwhile. A held action that opens a
 * dialog of its own holds the rest again.
 */
export function holdWhileModal(run: (id: string) => Promise<void>): (id: string) => void {
  const held: string[] = [];
  let draining = false;
  const drain = async () => {
    draining = true;
    while (held.length > 0) {
      await whenNoModalOpen();
      await run(held.shift()!);
    }
    draining = false;
  };
  return (id) => {
    if (!draining && !isModalOpen()) {
      void run(id);
      return;
    }
    if (held.includes(id)) return;
    held.push(id);
    if (!draining) void drain();
  };
}

/** In-page question with "Cancel" and a danger button; true when the danger button was chosen. */
export async function confirmOverlay(message: string, dangerLabel: string): Promise<boolean> {
  return (await chooseOverlay(message, [{ label: dangerLabel, value: true, danger: true }])) === true;
}

export interface OverlayChoice<T> {
  label: string;
  value: T;
  /** Drawn as the destructive answer. */
  danger?: boolean;
}

/**
 * In-page question with "Cancel" first and then the given answers; resolves with
 * the chosen answer's value, or null for Cancel, Escape or a click outside.
 */
export function chooseOverlay<T>(message: string, choices: OverlayChoice<T>[]): Promise<T | null> {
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
    const button = (label: string, danger = false) => {
      const el = document.createElement('button');
      el.type = 'button';
      el.textContent = label;
      if (danger) el.className = 'danger';
      buttons.append(el);
      return el;
    };
    const cancel = button('Cancel');
    const answers = choices.map((choice) => ({ choice, el: button(choice.label, choice.danger) }));
    const order = [cancel, ...answers.map((a) => a.el)];
    box.append(text, buttons);
    overlay.append(box);

    let done = false;
    const answer = (value: T | null) => {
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
        answer(null);
      } else if (event.key === 'Tab') {
        // The focus stays among the buttons while the question stands.
        event.preventDefault();
        const at = order.indexOf(document.activeElement as HTMLButtonElement);
        const step = event.shiftKey ? -1 : 1;
        order[(at + step + order.length) % order.length].focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    for (const { choice, el } of answers) el.addEventListener('click', () => answer(choice.value));
    cancel.addEventListener('click', () => answer(null));
    overlay.addEventListener('pointerdown', (event) => {
      if (!box.contains(event.target as Node)) answer(null);
    });
    document.body.append(overlay);
    cancel.focus();
  });
}
