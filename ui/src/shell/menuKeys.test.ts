import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ACTION_INFO } from './actions';
import { installMenuKeys, menuActionForKey } from './menuKeys';

const press = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });

describe('menuActionForKey', () => {
  it.each([
    [{ key: 'w', code: 'KeyW', ctrlKey: true }, 'close_pane'],
    [{ key: 'q', code: 'KeyQ', ctrlKey: true }, 'quit'],
    [{ key: 'S', code: 'KeyS', ctrlKey: true, shiftKey: true }, 'save_as'],
    [{ key: '/', code: 'Slash', ctrlKey: true }, 'source'],
    [{ key: '\\', code: 'Backslash', ctrlKey: true }, 'toggle_split'],
    [{ key: '|', code: 'Backslash', ctrlKey: true, shiftKey: true }, 'swap_panes'],
    [{ key: 'F6', code: 'F6' }, 'switch_pane'],
    [{ key: 'ц', code: 'KeyW', ctrlKey: true }, 'close_pane'],
    // Dvorak's "," sits where a US layout has W: it is not Ctrl+W.
    [{ key: ',', code: 'KeyW', ctrlKey: true }, null],
    [{ key: 'w', code: 'KeyW' }, null],
    [{ key: 'w', code: 'KeyW', ctrlKey: true, altKey: true }, null],
    [{ key: 'W', code: 'KeyW', ctrlKey: true, shiftKey: true }, null],
    [{ key: '?', code: 'Slash', ctrlKey: true, shiftKey: true }, null],
    [{ key: 'w', code: 'KeyW', ctrlKey: true, isComposing: true }, null],
  ])('%o → %s', (init, id) => {
    expect(menuActionForKey(press(init))).toBe(id);
  });

  it('knows the same shortcuts as the native menu', () => {
    const table = readFileSync(resolve(__dirname, '../../../src/app/app_menu_table.cpp'), 'utf8');
    const native = [...table.matchAll(/item\("(\w+)", "[^"]*", "([^"]+)"\)/g)].map(([, id, keys]) =>
      [id, keys.replace('CmdOrCtrl', 'Ctrl').replace('Backslash', '\\')].join(' '),
    );
    const page = ACTION_INFO.filter((a) => a.menu && a.keys).map((a) => `${a.id} ${a.keys}`);
    expect(native.length).toBeGreaterThan(15);
    expect(page.sort()).toEqual(native.sort());
  });
});

describe('installMenuKeys', () => {
  it('runs a shortcut ahead of the focused field, which never sees it; other keys pass', () => {
    document.body.innerHTML = '<textarea id="field"></textarea>';
    const field = document.getElementById('field')!;
    const seen: string[] = [];
    field.addEventListener('keydown', (event) => seen.push(event.key));
    const ran: string[] = [];
    installMenuKeys((id) => ran.push(id));

    const shortcut = press({ key: 'w', code: 'KeyW', ctrlKey: true });
    field.dispatchEvent(shortcut);
    field.dispatchEvent(press({ key: 'b', code: 'KeyB', ctrlKey: true }));

    expect(ran).toEqual(['close_pane']);
    expect(shortcut.defaultPrevented).toBe(true);
    expect(seen).toEqual(['b']);
  });
});
