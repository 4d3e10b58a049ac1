// The command palette: Ctrl+Shift+P opens a filterable list of actions.
import type { PaletteEntry } from './actions';
import { isModalOpen } from './dialogs';

/** Lower-cased search terms of the input, split at runs of white space. */
export function searchTerms(text: string): string[] {
  return text
    .toLowerCase()
    .split(/\s+/)
    .filter((t) => t.length > 0);
}

/** Entries whose lower-cased label contains every term, in entry order. */
export function filterEntries<T extends PaletteEntry>(entries: readonly T[], text: string): T[] {
  const terms = searchTerms(text);
  return entries.filter((e) => {
    const label = e.label.toLowerCase();
    return terms.every((t) => label.includes(t));
  });
}

/** The selection after a step of +1 or −1, wrapping around; 0 with no matches. */
export function stepSelection(index: number, step: number, count: number): number {
  if (count === 0) return 0;
  return (index + step + count) % count;
}

/** The selection kept within the matches. */
export function clampSelection(index: number, count: number): number {
  return Math.min(index, Math.max(0, count - 1));
}

/** True for the palette's key: Ctrl or Cmd with Shift, no Alt, and "p". */
export function isPaletteKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'p';
}

/** Builds the palette dialog, appends it to the body and installs its key. */
export function createCommandPalette(entries: readonly PaletteEntry[], pick: (id: string) => void): HTMLDialogElement {
  const dialog = document.createElement('dialog');
  dialog.id = 'palette';
  dialog.className = 'app-dialog';
  const input = document.createElement('input');
  input.type = 'text';
  input.placeholder = 'Type a command';
  input.setAttribute('aria-label', 'Command');
  input.spellcheck = false;
  const list = document.createElement('ul');
  list.setAttribute('role', 'listbox');
  dialog.append(input, list);
  document.body.append(dialog);

  let matches: PaletteEntry[] = [];
  let selected = 0;

  const render = () => {
    matches = filterEntries(entries, input.value);
    selected = clampSelection(selected, matches.length);
    list.replaceChildren(
      ...matches.map((entry, i) => {
        const item = document.createElement('li');
        item.setAttribute('role', 'option');
        item.setAttribute('aria-selected', i === selected ? 'true' : 'false');
        item.dataset.index = String(i);
        const label = document.createElement('span');
        label.textContent = entry.label;
        item.append(label);
        if (entry.keys) {
          const kbd = document.createElement('kbd');
          kbd.textContent = entry.keys;
          item.append(kbd);
        }
        return item;
      }),
    );
    const current = list.children[selected] as HTMLElement | undefined;
    current?.scrollIntoView?.({ block: 'nearest' });
  };

  const choose = (index: number) => {
    const entry = matches[index];
    if (!entry) return;
    dialog.close();
    pick(entry.action);
  };

  document.addEventListener('keydown', (event) => {
    if (!isPaletteKey(event)) return;
    event.preventDefault();
    if (isModalOpen()) return;
    input.value = '';
    selected = 0;
    render();
    dialog.showModal();
    input.focus();
  }, true);
  input.addEventListener('input', () => {
    selected = 0;
    render();
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      selected = stepSelection(selected, event.key === 'ArrowDown' ? 1 : -1, matches.length);
      render();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      choose(selected);
    }
  });
  list.addEventListener('click', (event) => {
    const item = (event.target as Element).closest<HTMLElement>('[data-index]');
    if (item) choose(Number(item.dataset.index));
  });
  dialog.addEventListener('pointerdown', (event) => {
    if (event.target === dialog) dialog.close();
  });
  return dialog;
}
