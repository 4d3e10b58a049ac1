import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ACTION_INFO, PALETTE_ENTRIES, setActions, runAction, setTerminalTarget } from './actions';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { renderToolbarButtons, setToolbarState } from './toolbar';
import { notices } from '../testNotices';

vi.mock('./toast', async (real) => (await import('../testNotices')).recordingToast(await real()));

let fake: FakeBridge;

beforeEach(() => {
  document.body.innerHTML = `
    <header id="toolbar"><div id="toolbar-actions"></div></header>
    <div id="app"></div>
    <section id="terminal-panel" hidden><textarea id="term-input"></textarea></section>
    <input id="editor-input" />`;
  renderToolbarButtons(document.getElementById('toolbar-actions')!);
  fake = new FakeBridge();
  setBridge(fake);
  notices.length = 0;
  setTerminalTarget(null);
  setToolbarState({ paneCount: () => 1, activeSourceMode: () => false });
});

describe('action table', () => {
  it('has 44 unique ids and 43 palette entries in table order, without quit', () => {
    expect(new Set(ACTION_INFO.map((a) => a.id)).size).toBe(44);
    expect(PALETTE_ENTRIES).toHaveLength(43);
    expect(PALETTE_ENTRIES.map((e) => e.action)).not.toContain('quit');
    expect(PALETTE_ENTRIES[0]).toEqual({ action: 'new', label: 'File: New', keys: 'Ctrl+N' });
    expect(PALETTE_ENTRIES.find((e) => e.action === 'toggle_split')?.keys).toBe('Ctrl+\\');
    expect(PALETTE_ENTRIES.at(-1)).toEqual({ action: 'about', label: 'Help: About vaxel' });
    expect(ACTION_INFO.filter((a) => a.menu)).toHaveLength(38);
  });

  it('refuses operations for ids outside the table, and an id two features give', () => {
    const op = () => undefined;
    expect(() => setActions({ save: op }, { nope: op })).toThrow('Unknown action id nope');
    expect(() => setActions({ save: op }, { open: op, save: op })).toThrow('Action id save given twice');
  });
});

describe('runAction', () => {
  it('shows a thrown message exactly, rejections too, and never rejects', async () => {
    setActions({
      save: () => {
        throw 'disk full';
      },
      export_pdf: async () => Promise.reject(new Error('Typst: line 1: oops')),
    });
    await expect(runAction('save')).resolves.toBeUndefined();
    await expect(runAction('export_pdf')).resolves.toBeUndefined();
    await expect(runAction('no_such_action')).resolves.toBeUndefined();
    expect(notices).toEqual(['disk full', 'Typst: line 1: oops']);
  });

  it('refreshes the toolbar after every action, also unknown ones', async () => {
    let panes = 1;
    setToolbarState({ paneCount: () => panes, activeSourceMode: () => false });
    const swap = document.querySelector<HTMLElement>('[data-action="swap_panes"]')!;
    const split = document.querySelector<HTMLElement>('[data-action="toggle_split"]')!;
    expect(swap.hidden).toBe(true);
    setActions({ toggle_split: () => void (panes = 2) });
    await runAction('toggle_split');
    expect(swap.hidden).toBe(false);
    expect(split.classList.contains('active')).toBe(true);
    expect(split.getAttribute('aria-pressed')).toBe('true');
    panes = 1;
    await runAction('unknown');
    expect(swap.hidden).toBe(true);
    expect(split.getAttribute('aria-pressed')).toBe('false');
  });

  // Routing: [focus in the terminal, id, control character or null (runs)]
  const routing: Array<[boolean, string, string | null]> = [
    [true, 'save', '\x13'],
    [true, 'new', '\x0e'],
    [true, 'open', '\x0f'],
    [true, 'close_pane', '\x17'],
    [true, 'print', '\x10'],
    [true, 'quit', '\x11'],
    [true, 'export_pdf', null],
    [false, 'save', null],
  ];
  it.each(routing)('terminal focused %s: %s sends %j', async (focused, id, control) => {
    const ran: string[] = [];
    setActions({ [id]: () => void ran.push(id) });
    fake.on('term_write', () => {
      throw 'session gone';
    });
    setTerminalTarget({ focusedTerminal: () => 2 });
    const panel = document.getElementById('terminal-panel')!;
    panel.hidden = !focused;
    document.getElementById(focused ? 'term-input' : 'editor-input')!.focus();
    await runAction(id);
    if (control === null) {
      expect(ran).toEqual([id]);
      expect(fake.callsOf('term_write')).toHaveLength(0);
    } else {
      expect(ran).toEqual([]);
      expect(fake.callsOf('term_write')[0].args).toEqual({ id: 2, data: control });
      expect(notices).toEqual([]);
    }
  });

  it('routes nothing while no terminal layer is installed', async () => {
    const op = vi.fn();
    setActions({ save: op });
    document.getElementById('terminal-panel')!.hidden = false;
    document.getElementById('term-input')!.focus();
    await runAction('save');
    expect(op).toHaveBeenCalledOnce();
  });
});

describe('toolbar', () => {
  it('renders 13 buttons in four groups with their titles; clicks run the action', async () => {
    const { initToolbar } = await import('./toolbar');
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('#toolbar [data-action]')];
    expect(buttons.map((b) => b.dataset.action)).toEqual([
      'new', 'open', 'open_folder', 'save', 'insert_image', 'insert_table', 'export_html', 'pdf_settings',
      'export_pdf', 'toggle_sidebar', 'toggle_split', 'swap_panes', 'source',
    ]);
    expect(document.querySelectorAll('#toolbar .sep')).toHaveLength(3);
    expect(buttons[10].title).toBe('Split view (Ctrl+\\)');
    const op = vi.fn();
    setActions({ toggle_sidebar: op });
    initToolbar(document.getElementById('toolbar')!, (id) => void runAction(id));
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    buttons[9].querySelector('svg')!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    buttons[9].querySelector('path')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await Promise.resolve();
    expect(op).toHaveBeenCalledOnce();
  });
});
