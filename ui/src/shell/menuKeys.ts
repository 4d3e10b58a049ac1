// The menu's shortcuts pressed in the page run from the page's own keydown, so
// they act after every key typed before them and ahead of every handler in the
// page (editors, terminals, fields), as the menu would. The native side hands
// the page each key first; a key no one here takes goes on to the menu's
// accelerators, which also serve when the page does not have the focus.
import { ACTION_INFO } from './actions';

interface MenuKey {
  id: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  /** Lower case, as KeyboardEvent.key gives it ("w", "/", "f6"). */
  key: string;
}

/** "Ctrl+Shift+\\" → its modifiers and key; the key is the part after the last "+". */
function parseKeys(id: string, text: string): MenuKey {
  const parts = text.split('+');
  const key = parts.pop()!.toLowerCase();
  return { id, ctrl: parts.includes('Ctrl'), shift: parts.includes('Shift'), alt: parts.includes('Alt'), key };
}

const MENU_KEYS: readonly MenuKey[] = ACTION_INFO.filter((a) => a.menu && a.keys).map((a) => parseKeys(a.id, a.keys!));

const SYMBOL_CODES: Readonly<Record<string, string>> = { '/': 'Slash', '\\': 'Backslash' };

/** The physical key a US layout gives `key` on. */
function codeOf(key: string): string | undefined {
  if (/^[a-z]$/.test(key)) return `Key${key.toUpperCase()}`;
  return SYMBOL_CODES[key];
}

function sameKey(spec: MenuKey, event: KeyboardEvent): boolean {
  const key = event.key.toLowerCase();
  if (key === spec.key) return true;
  const code = codeOf(spec.key);
  if (code === undefined || event.code !== code) return false;
  // A layout without Latin letters (Ctrl+W on "ц"), or Shift turning the symbol
  // into another ("|" for Ctrl+Shift+\): the key's place decides, as in GTK.
  const nonLatin = event.key.length === 1 && event.key.charCodeAt(0) > 0x7f;
  return nonLatin || (spec.shift && !/^[a-z]$/.test(spec.key));
}

/** The menu action `event` is the shortcut of, or null. */
export function menuActionForKey(event: KeyboardEvent): string | null {
  if (event.isComposing || event.metaKey) return null;
  for (const spec of MENU_KEYS) {
    if (spec.ctrl !== event.ctrlKey || spec.shift !== event.shiftKey || spec.alt !== event.altKey) continue;
    if (sameKey(spec, event)) return spec.id;
  }
  return null;
}

/**
 * Runs the menu's shortcuts through `run` (the menu's own runner) ahead of every
 * other key handler of the page; the key goes no further.
 */
export function installMenuKeys(run: (id: string) => void): void {
  window.addEventListener(
    'keydown',
    (event) => {
      const id = menuActionForKey(event);
      if (id === null) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      run(id);
    },
    { capture: true },
  );
}
