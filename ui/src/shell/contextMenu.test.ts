import { beforeEach, describe, expect, it, vi } from 'vitest';
import { placeMenu, placeSubMenu, showContextMenu } from './contextMenu';
import { settle } from '../testDom';
import { notices } from '../testNotices';

vi.mock('./toast', async (real) => (await import('../testNotices')).recordingToast(await real()));

describe('placement', () => {
  const view = { width: 800, height: 600 };
  const menu = { width: 240, height: 300 };
  const cases: Array<[string, number, number, { left: number; top: number }]> = [
    ['at the pointer', 100, 100, { left: 100, top: 100 }],
    ['near the right edge', 700, 100, { left: 556, top: 100 }],
    ['near the bottom edge', 100, 500, { left: 100, top: 296 }],
    ['left of the window', -20, -5, { left: 4, top: 4 }],
  ];
  it.each(cases)('%s', (_name, x, y, expected) => {
    expect(placeMenu(x, y, menu, view)).toEqual(expected);
  });

  it('keeps a menu taller than the window at the top', () => {
    expect(placeMenu(10, 300, { width: 240, height: 900 }, view).top).toBe(4);
  });

  it('opens a sub-menu to the right, or to the left when it would cross the edge', () => {
    const panel = { width: 200, height: 100 };
    expect(placeSubMenu({ left: 100, right: 340, top: 50 }, panel, view)).toEqual({ left: 338, top: 46 });
    expect(placeSubMenu({ left: 500, right: 740, top: 50 }, panel, view)).toEqual({ left: 298, top: 46 });
    expect(placeSubMenu({ left: 100, right: 700, top: 580 }, panel, view)).toEqual({ left: 4, top: 496 });
  });
});

describe('showContextMenu', () => {
  beforeEach(() => {
    document.body.innerHTML = '<textarea id="editor"></textarea><div id="context-menu" role="menu" hidden></div>';
    notices.length = 0;
  });
  const menu = () => document.getElementById('context-menu')!;

  it('renders every kind of item and runs a button after hiding the menu', () => {
    const ran: string[] = [];
    showContextMenu(
      [
        { title: 'Format' },
        { label: 'Cut', hint: 'Ctrl+X', run: () => ran.push(`cut hidden=${menu().hidden}`) },
        'separator',
        [
          { label: 'H1', run: () => ran.push('h1') },
          { label: 'H2', run: () => ran.push('h2') },
        ],
        { label: 'Note', alert: 'note', run: () => ran.push('note') },
        { label: 'More', items: [{ label: 'Deep', run: () => ran.push('deep') }] },
      ],
      10,
      10,
    );
    expect(menu().hidden).toBe(false);
    expect(menu().querySelector('.title')?.textContent).toBe('Format');
    expect(menu().querySelector('kbd')?.textContent).toBe('Ctrl+X');
    expect(menu().querySelectorAll('hr')).toHaveLength(1);
    expect(menu().querySelectorAll('.row button')).toHaveLength(2);
    expect(menu().querySelector('[data-alert="note"]')).not.toBeNull();
    expect(menu().querySelector('.sub-menu')?.textContent).toContain('Deep');
    (menu().querySelector('button') as HTMLButtonElement).click();
    expect(ran).toEqual(['cut hidden=true']);
    expect(menu().hidden).toBe(true);
    expect(menu().children).toHaveLength(0);
  });

  it('reports a rejected entry as an error notice', async () => {
    showContextMenu([{ label: 'Fail', run: async () => Promise.reject('nope: no such file') }], 0, 0);
    (menu().querySelector('button') as HTMLButtonElement).click();
    await settle();
    expect(notices).toEqual(['nope: no such file']);
  });

  it('keeps the focus on presses inside and closes on outside press, Escape, blur and resize', () => {
    const editor = document.getElementById('editor') as HTMLTextAreaElement;
    editor.focus();
    const closers: Array<() => void> = [
      () => editor.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })),
      () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      () => window.dispatchEvent(new Event('blur')),
      () => window.dispatchEvent(new Event('resize')),
    ];
    for (const close of closers) {
      showContextMenu([{ label: 'Paste', run: () => undefined }], 5, 5);
      const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      menu().querySelector('button')!.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
      menu().querySelector('button')!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
      expect(menu().hidden).toBe(false);
      close();
      expect(menu().hidden).toBe(true);
    }
    expect(document.activeElement).toBe(editor);
  });
});
