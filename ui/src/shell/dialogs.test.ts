import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { askNative, confirmOverlay, holdWhileModal } from './dialogs';
import { showToast } from './toast';

describe('showToast', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="toast" role="status" hidden></div>';
  });
  afterEach(() => vi.useRealTimers());
  const toast = () => document.getElementById('toast')!;

  it('an info notice hides after its duration', () => {
    showToast('Saved');
    expect(toast().hidden).toBe(false);
    expect(toast().dataset.kind).toBe('info');
    vi.advanceTimersByTime(3499);
    expect(toast().hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(toast().hidden).toBe(true);
  });

  it('an error notice stays at least 8 s', () => {
    showToast('Boom', 'error', 3500);
    vi.advanceTimersByTime(7999);
    expect(toast().hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(toast().hidden).toBe(true);
  });

  it('a notice of 0 ms stays until the next one, whose timer then hides it', () => {
    showToast('Generating PDF...', 'info', 0);
    vi.advanceTimersByTime(60_000);
    expect(toast().hidden).toBe(false);
    showToast('Done', 'info', 1000);
    vi.advanceTimersByTime(1000);
    expect(toast().hidden).toBe(true);
  });

  it('a second notice replaces the first, whose timer no longer hides anything', () => {
    showToast('first', 'info', 1000);
    vi.advanceTimersByTime(500);
    showToast('second', 'info', 3000);
    expect(toast().textContent).toBe('second');
    vi.advanceTimersByTime(2000);
    expect(toast().hidden).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(toast().hidden).toBe(true);
  });

  it('does nothing without the notice element', () => {
    document.body.innerHTML = '';
    expect(() => showToast('x')).not.toThrow();
  });
});

describe('askNative', () => {
  it('passes title, kind and both labels; true only for the ok button', async () => {
    const fake = new FakeBridge().on('plugin:dialog|message', () => true);
    setBridge(fake);
    const options = { title: 'vaxel', kind: 'warning' as const, okLabel: 'Discard', cancelLabel: 'Cancel' };
    expect(await askNative('Sure?', options)).toBe(true);
    expect(fake.calls[0].args).toEqual({ message: 'Sure?', ...options });
    fake.on('plugin:dialog|message', () => false);
    expect(await askNative('Sure?', options)).toBe(false);
    fake.on('plugin:dialog|message', () => {
      throw 'no display';
    });
    await expect(askNative('Sure?', options)).rejects.toBe('no display');
  });
});

describe('confirmOverlay', () => {
  beforeEach(() => {
    document.body.innerHTML = '<button id="before">x</button>';
    document.getElementById('before')!.focus();
  });
  const overlay = () => document.querySelector<HTMLElement>('.confirm-overlay');
  const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.confirm-buttons button')];
  const key = (k: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

  it('shows the message as text, focuses Cancel and answers true for the danger button', async () => {
    const answer = confirmOverlay('Move <b>a.md</b> to the trash?', 'Delete');
    expect(document.querySelector('.confirm-box p')!.textContent).toBe('Move <b>a.md</b> to the trash?');
    expect(document.querySelector('.confirm-box b')).toBeNull();
    expect(buttons().map((b) => b.textContent)).toEqual(['Cancel', 'Delete']);
    expect(document.activeElement).toBe(buttons()[0]);
    buttons()[1].click();
    expect(await answer).toBe(true);
    expect(overlay()).toBeNull();
    expect(document.activeElement!.id).toBe('before');
  });

  it('Tab alternates between the two buttons; Escape answers Cancel', async () => {
    const answer = confirmOverlay('Sure?', 'Delete');
    const [cancel, danger] = buttons();
    key('Tab');
    expect(document.activeElement).toBe(danger);
    key('Tab');
    expect(document.activeElement).toBe(cancel);
    key('Escape');
    expect(await answer).toBe(false);
    expect(overlay()).toBeNull();
  });

  it('a press outside the box answers Cancel; inside it does not', async () => {
    const answer = confirmOverlay('Sure?', 'Delete');
    document.querySelector('.confirm-box')!.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(overlay()).not.toBeNull();
    overlay()!.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(await answer).toBe(false);
  });
});

describe('holdWhileModal', () => {
  beforeEach(() => {
    document.body.innerHTML = '<dialog id="d"></dialog>';
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('runs at once with nothing modal open, and holds what comes while a dialog is open', async () => {
    const ran: string[] = [];
    let closeTable: () => void = () => {};
    const handle = holdWhileModal(async (id) => {
      ran.push(id);
      // An action that opens a dialog of its own and waits for its answer.
      if (id === 'insert_table') {
        document.getElementById('d')!.setAttribute('open', '');
        await new Promise<void>((r) => (closeTable = r));
      }
    });
    handle('save');
    expect(ran).toEqual(['save']);

    const dialog = document.getElementById('d')!;
    dialog.setAttribute('open', '');
    for (const id of ['insert_table', 'theme_night', 'insert_table', 'about']) handle(id);
    await settle();
    expect(ran).toEqual(['save']);

    dialog.removeAttribute('open');
    await settle();
    // The table dialog opened by the first held action holds the rest again.
    expect(ran).toEqual(['save', 'insert_table']);
    dialog.removeAttribute('open');
    closeTable();
    await settle();
    expect(ran).toEqual(['save', 'insert_table', 'theme_night', 'about']);
  });

  it('waits for the confirmation overlay too', async () => {
    const ran: string[] = [];
    const handle = holdWhileModal(async (id) => void ran.push(id));
    const overlay = document.createElement('div');
    overlay.className = 'confirm-overlay';
    document.body.append(overlay);
    handle('quit');
    await settle();
    expect(ran).toEqual([]);
    overlay.remove();
    await settle();
    expect(ran).toEqual(['quit']);
  });
});
