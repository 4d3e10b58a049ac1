import { beforeAll, describe, expect, it } from 'vitest';
import { PALETTE_ENTRIES } from './actions';
import { createCommandPalette, filterEntries, stepSelection } from './palette';
import { installDialogPolyfill } from '../testDom';

describe('palette filtering', () => {
  const cases: Array<[string, string[] | number]> = [
    ['', PALETTE_ENTRIES.length],
    ['   ', PALETTE_ENTRIES.length],
    ['tog term', ['View: Toggle terminal (again in the terminal: new one)']],
    ['TERM   tog', ['View: Toggle terminal (again in the terminal: new one)']],
    ['export pdf', ['Export: PDF...', 'Export: Default PDF settings...']],
    ['theme: n', ['Theme: Newsprint', 'Theme: Night']],
    ['xyzzy', []],
    ['ctrl', []], // key hints are not searched
  ];
  it.each(cases)('%j matches %j', (text, expected) => {
    const labels = filterEntries(PALETTE_ENTRIES, text).map((e) => e.label);
    if (typeof expected === 'number') expect(labels).toHaveLength(expected);
    else expect(labels).toEqual(expected);
  });

  const steps: Array<[number, number, number, number]> = [
    [0, -1, 5, 4],
    [4, 1, 5, 0],
    [2, 1, 5, 3],
    [0, 1, 0, 0],
    [0, -1, 1, 0],
  ];
  it.each(steps)('from %i by %i among %i selects %i', (index, step, count, expected) => {
    expect(stepSelection(index, step, count)).toBe(expected);
  });
});

describe('palette dialog', () => {
  beforeAll(() => installDialogPolyfill());

  function open() {
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'P', ctrlKey: true, shiftKey: true, bubbles: true }));
  }
  function key(input: HTMLInputElement, k: string) {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    input.dispatchEvent(e);
    return e;
  }
  function type(input: HTMLInputElement, text: string) {
    input.value = text;
    input.dispatchEvent(new Event('input'));
  }

  it('opens on Ctrl+Shift+P, filters, wraps the selection and picks with Enter', () => {
    document.body.innerHTML = '';
    const picked: string[] = [];
    const dialog = createCommandPalette(PALETTE_ENTRIES, (id) => picked.push(id));
    const input = dialog.querySelector('input')!;
    expect(input.placeholder).toBe('Type a command');
    expect(dialog.open).toBe(false);

    // Alt held: not the palette key.
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, shiftKey: true, altKey: true }));
    expect(dialog.open).toBe(false);
    open();
    expect(dialog.open).toBe(true);
    expect(dialog.querySelectorAll('[role="option"]')).toHaveLength(43);

    type(input, 'theme');
    const options = () => [...dialog.querySelectorAll<HTMLElement>('[role="option"]')];
    expect(options()).toHaveLength(5);
    expect(key(input, 'ArrowUp').defaultPrevented).toBe(true);
    expect(options()[4].getAttribute('aria-selected')).toBe('true');
    key(input, 'ArrowDown');
    expect(options()[0].getAttribute('aria-selected')).toBe('true');
    key(input, 'ArrowDown');
    key(input, 'Enter');
    expect(picked).toEqual(['theme_github']);
    expect(dialog.open).toBe(false);

    // Reopening starts empty; Enter with no match does nothing and stays open.
    open();
    expect(input.value).toBe('');
    type(input, 'no such command');
    expect(options()).toHaveLength(0);
    key(input, 'Enter');
    expect(picked).toEqual(['theme_github']);
    expect(dialog.open).toBe(true);

    // A click on an item picks it; its key hint is shown in a kbd.
    type(input, 'save as');
    expect(options()[0].querySelector('kbd')?.textContent).toBe('Ctrl+Shift+S');
    options()[0].querySelector('span')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(picked).toEqual(['theme_github', 'save_as']);

    // A press on the backdrop (the dialog element itself) closes it.
    open();
    dialog.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    expect(dialog.open).toBe(false);
  });
});
