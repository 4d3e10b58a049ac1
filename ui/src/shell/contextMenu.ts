// The page's one context menu, filled by the editor, the folder tree and the
// terminal panel. The web view's own menu is suppressed elsewhere.
import { showError } from './toast';

export interface MenuButton {
  label: string;
  hint?: string;
  alert?: string;
  run: () => unknown;
}
export interface MenuTitle {
  title: string;
}
export interface MenuRow {
  row: MenuButton[];
}
export interface SubMenu {
  label: string;
  items: MenuItem[];
}
/** A row is written as a plain array of buttons. */
export type MenuItem = 'separator' | MenuTitle | MenuButton[] | SubMenu | MenuButton;

const EDGE = 4;
const SUB_OVERLAP = 2;

export interface Size {
  width: number;
  height: number;
}

/** Top-left of the menu at the pointer, kept inside the window with 4 px to spare. */
export function placeMenu(x: number, y: number, menu: Size, view: Size): { left: number; top: number } {
  return {
    left: Math.max(EDGE, Math.min(x, view.width - menu.width - EDGE)),
    top: Math.max(EDGE, Math.min(y, view.height - menu.height - EDGE)),
  };
}

/** Top-left of a sub-menu panel beside its entry: right of it, or left when it would not fit. */
export function placeSubMenu(
  entry: { left: number; right: number; top: number },
  panel: Size,
  view: Size,
): { left: number; top: number } {
  let left = entry.right - SUB_OVERLAP;
  if (entry.right + panel.width + EDGE > view.width) left = entry.left - panel.width - SUB_OVERLAP;
  return {
    left: Math.max(EDGE, left),
    top: Math.max(EDGE, Math.min(entry.top - EDGE, view.height - panel.height - EDGE)),
  };
}

function menuElement(): HTMLElement {
  let el = document.getElementById('context-menu');
  if (!el) {
    el = document.createElement('div');
    el.id = 'context-menu';
    el.setAttribute('role', 'menu');
    el.hidden = true;
    document.body.append(el);
  }
  return el;
}

/** Hides and empties the menu. */
export function hideContextMenu(): void {
  const el = document.getElementById('context-menu');
  if (!el || el.hidden) return;
  el.hidden = true;
  el.replaceChildren();
}

function runEntry(run: () => unknown): void {
  hideContextMenu();
  try {
    Promise.resolve(run()).catch((error) => showError(error));
  } catch (error) {
    showError(error);
  }
}

function buttonElement(item: MenuButton): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.setAttribute('role', 'menuitem');
  if (item.alert) {
    button.dataset.alert = item.alert;
    const bar = document.createElement('span');
    bar.className = 'alert-bar';
    button.append(bar);
  }
  const label = document.createElement('span');
  label.className = 'label';
  label.textContent = item.label;
  button.append(label);
  if (item.hint) {
    const kbd = document.createElement('kbd');
    kbd.textContent = item.hint;
    button.append(kbd);
  }
  button.addEventListener('click', () => runEntry(item.run));
  return button;
}

function isSubMenu(item: MenuItem): item is SubMenu {
  return typeof item === 'object' && !Array.isArray(item) && 'items' in item;
}

function subMenuElement(item: SubMenu): HTMLElement {
  const entry = document.createElement('div');
  entry.className = 'sub-entry';
  const button = document.createElement('button');
  button.type = 'button';
  button.setAttribute('role', 'menuitem');
  button.setAttribute('aria-haspopup', 'menu');
  const label = document.createElement('span');
  label.className = 'label';
  label.textContent = item.label;
  const hint = document.createElement('kbd');
  hint.textContent = '>';
  button.append(label, hint);
  const panel = document.createElement('div');
  panel.className = 'sub-menu';
  panel.setAttribute('role', 'menu');
  panel.hidden = true;
  panel.append(...item.items.map(renderItem));
  entry.append(button, panel);

  const open = () => {
    panel.hidden = false;
    const r = entry.getBoundingClientRect();
    const place = placeSubMenu(
      { left: r.left, right: r.right, top: r.top },
      { width: panel.offsetWidth, height: panel.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    panel.style.left = `${place.left}px`;
    panel.style.top = `${place.top}px`;
  };
  entry.addEventListener('pointerenter', open);
  button.addEventListener('focus', open);
  button.addEventListener('click', open);
  entry.addEventListener('pointerleave', () => {
    panel.hidden = true;
  });
  return entry;
}

function renderItem(item: MenuItem): HTMLElement {
  if (item === 'separator') {
    const hr = document.createElement('hr');
    return hr;
  }
  if (Array.isArray(item)) {
    const row = document.createElement('div');
    row.className = 'row';
    row.append(...item.map(buttonElement));
    return row;
  }
  if ('title' in item) {
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = item.title;
    return title;
  }
  if (isSubMenu(item)) return subMenuElement(item);
  return buttonElement(item);
}

let closingInstalled = false;

function shownMenu(): HTMLElement | null {
  const menu = document.getElementById('context-menu');
  return menu && !menu.hidden ? menu : null;
}

function installClosing(): void {
  if (closingInstalled) return;
  closingInstalled = true;
  // Presses inside the menu must not move the focus or the editor's selection.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (document.getElementById('context-menu')?.contains(event.target as Node)) event.preventDefault();
    },
    true,
  );
  document.addEventListener(
    'pointerdown',
    (event) => {
      const menu = shownMenu();
      if (menu && !menu.contains(event.target as Node)) hideContextMenu();
    },
    true,
  );
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'Escape' && shownMenu()) {
        event.preventDefault();
        hideContextMenu();
      }
    },
    true,
  );
  window.addEventListener('blur', hideContextMenu);
  window.addEventListener('resize', hideContextMenu);
}

/** Fills the menu with `items` and shows it at (x, y), window coordinates. */
export function showContextMenu(items: MenuItem[], x: number, y: number): void {
  const menu = menuElement();
  installClosing();
  menu.replaceChildren(...items.map(renderItem));
  menu.hidden = false;
  const place = placeMenu(
    x,
    y,
    { width: menu.offsetWidth, height: menu.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight },
  );
  menu.style.left = `${place.left}px`;
  menu.style.top = `${place.top}px`;
}
