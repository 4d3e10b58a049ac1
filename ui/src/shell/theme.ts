// Themes: the root element's data-theme attribute selects a set of CSS
// variables; the native window frame follows with a light or dark scheme.
import { setWindowTheme } from '../bridge';
import { writePref } from './storage';

export const THEMES = ['auto', 'github', 'newsprint', 'night', 'slate'] as const;
export const DARK_THEMES = new Set(['night', 'slate']);

/** Frame colour scheme for a theme value: none follows the system. */
export function windowSchemeFor(value: string): 'light' | 'dark' | null {
  if (value === 'auto') return null;
  return DARK_THEMES.has(value) ? 'dark' : 'light';
}

/** Applies a theme value (unknown values are applied unchanged and match no option). */
export function applyTheme(value: string): void {
  const root = document.documentElement;
  if (value === 'auto') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', value);
  setWindowTheme(windowSchemeFor(value)).catch(() => {});
  markThemeChoice(value);
  writePref('theme', value);
}

/** Marks the picker's option for the value and copies its text to the button. */
export function markThemeChoice(value: string): void {
  const button = document.getElementById('theme-button');
  for (const option of document.querySelectorAll<HTMLElement>('#theme-list [data-theme-value]')) {
    const current = option.dataset.themeValue === value;
    option.classList.toggle('current', current);
    if (current) {
      option.setAttribute('aria-selected', 'true');
      if (button) button.textContent = option.textContent;
    } else {
      option.removeAttribute('aria-selected');
    }
  }
}

/** Hides the theme list. */
export function closeThemeList(): void {
  const list = document.getElementById('theme-list');
  if (list) list.hidden = true;
  document.getElementById('theme-button')?.setAttribute('aria-expanded', 'false');
}

/** Wires the toolbar's theme picker. */
export function initThemePicker(): void {
  const picker = document.getElementById('theme-picker');
  const button = document.getElementById('theme-button');
  const list = document.getElementById('theme-list');
  if (!picker || !button || !list) return;
  // Toolbar buttons must not take the focus (and the selection) from the editor.
  picker.addEventListener('pointerdown', (event) => {
    if ((event.target as Element).closest('button')) event.preventDefault();
  });
  button.addEventListener('click', () => {
    const open = list.hidden;
    list.hidden = !open;
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
  });
  list.addEventListener('click', (event) => {
    const option = (event.target as Element).closest<HTMLElement>('[data-theme-value]');
    if (!option) return;
    applyTheme(option.dataset.themeValue ?? 'auto');
    closeThemeList();
  });
  document.addEventListener('pointerdown', (event) => {
    if (!list.hidden && !picker.contains(event.target as Node)) closeThemeList();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !list.hidden) closeThemeList();
  });
}
