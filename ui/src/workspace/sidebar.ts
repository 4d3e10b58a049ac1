// The sidebar: the open folder's tree, recent folders, the active document's
// outline and the Search tab; resizable and hideable.
import { invoke, openDialog } from '../bridge';
import { showContextMenu, type MenuItem } from '../shell/contextMenu';
import { folderSearch } from './folderSearch';
import { listFolder, type FolderListing, type ListDirEntry } from './folderListing';
import { editorViewIn } from '../editor/editorViews';
import { documentHeadings, jumpToHeading } from '../editor/headings';
import { confirmOverlay } from '../shell/dialogs';
import {
  clampSidebarWidth,
  readRecentFoldersPref,
  readSidebarWidthPref,
  writeRecentFoldersPref,
  writeSidebarWidthPref,
} from '../shell/storage';
import { errorText, showError } from '../shell/toast';

export type { ListDirEntry } from './folderListing';

/** What the pane layer does for the sidebar; every rejection becomes an error notice. */
export interface SidebarCallbacks {
  onOpenFile(path: string, other: boolean): unknown;
  onOpenMatch(path: string, query: string, other: boolean, hit?: { line: number; caseSensitive: boolean }): unknown;
  /** The pane showing this file, if any, is closed without saving. */
  onBeforeDelete(path: string): unknown;
  onOpenTerminal(folder: string): unknown;
  onOpenFileManager(folder: string): unknown;
  onOpenCodeEditor(folder: string): unknown;
}

export const DEFAULT_SIDEBAR_WIDTH = 260;
export const SIDEBAR_KEY_STEP = 16;
export const TREE_REFRESH_MS = 2000;

const NO_FILES_TEXT = 'No Markdown files';
const NO_HEADINGS_TEXT = 'No headings';

const defaultCallbacks: SidebarCallbacks = {
  onOpenFile: () => undefined,
  onOpenMatch: () => undefined,
  onBeforeDelete: () => undefined,
  onOpenTerminal: () => undefined,
  onOpenFileManager: (folder) => invoke('open_in_file_manager', { path: folder }),
  onOpenCodeEditor: (folder) => invoke('open_in_code_editor', { path: folder }),
};

const state = {
  callbacks: defaultCallbacks,
  openFolder: null as string | null,
  selectedFolder: null as string | null,
  selectedFiles: new Set<string>(),
  anchor: null as string | null,
  activePath: null as string | null,
  outlineRoot: null as HTMLElement | null,
  refreshing: false,
  codeEditor: null as string | null,
};

/** The folder shown in the tree, or null. */
export function getOpenFolder(): string | null {
  return state.openFolder;
}

/** The folder item last clicked or right-clicked, or null. */
export function getSelectedFolder(): string | null {
  return state.selectedFolder;
}

/** Paths of the selected file items. */
export function getSelectedFiles(): string[] {
  return [...state.selectedFiles];
}

const byId = (id: string) => document.getElementById(id);

function report(run: () => unknown): void {
  try {
    Promise.resolve(run()).catch((error) => showError(error));
  } catch (error) {
    showError(error);
  }
}

// ---- recent folders -------------------------------------------------------

export function rememberFolder(path: string): void {
  writeRecentFoldersPref([path, ...readRecentFoldersPref().filter((p) => p !== path)]);
}

export function forgetFolder(path: string): void {
  writeRecentFoldersPref(readRecentFoldersPref().filter((p) => p !== path));
}

/** The last non-empty part of a path split at "/" and "\". */
export function folderName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p.length > 0);
  return parts.length ? parts[parts.length - 1] : path;
}

// ---- tabs and visibility ------------------------------------------------

export function showSidebarTab(id: string): void {
  for (const tab of document.querySelectorAll<HTMLElement>('#sidebar .tab')) {
    tab.classList.toggle('active', tab.dataset.tab === id);
  }
  for (const panel of document.querySelectorAll<HTMLElement>('#sidebar .panel')) {
    panel.hidden = panel.id !== `panel-${id}`;
  }
  if (id === 'outline') rebuildOutline();
  if (id === 'search') (byId('folder-search-input') as HTMLInputElement | null)?.focus();
}

export function showSearchTab(): void {
  byId('app')?.classList.remove('no-sidebar');
  showSidebarTab('search');
}

export function toggleSidebar(): void {
  byId('app')?.classList.toggle('no-sidebar');
  rebuildOutline();
}

// ---- tree ---------------------------------------------------------------

function placeholder(text: string): HTMLLIElement {
  const li = document.createElement('li');
  li.className = 'empty';
  li.textContent = text;
  return li;
}

function itemButton(li: Element): HTMLButtonElement | null {
  return li.querySelector(':scope > button.tree-item');
}

function nestedList(li: Element): HTMLUListElement | null {
  return li.querySelector(':scope > ul');
}

function fileButtons(): HTMLButtonElement[] {
  return [...document.querySelectorAll<HTMLButtonElement>('#tree button.tree-item:not(.dir)')];
}

function folderButtons(): HTMLButtonElement[] {
  return [...document.querySelectorAll<HTMLButtonElement>('#tree button.tree-item.dir')];
}

function paintFileSelection(): void {
  for (const b of fileButtons()) b.classList.toggle('selected', state.selectedFiles.has(b.dataset.path!));
}

/** Makes `path` the selected folder (null: none) and marks its item. */
export function setTreeFolderSelection(path: string | null): void {
  state.selectedFolder = path;
  for (const b of folderButtons()) b.classList.toggle('selected', b.dataset.path === path);
}

/** The items of a list by path (only entries near the view have one). */
function itemsByPath(list: HTMLElement): Map<string, HTMLLIElement> {
  const items = new Map<string, HTMLLIElement>();
  for (const li of list.children as HTMLCollectionOf<HTMLLIElement>) {
    const path = itemButton(li)?.dataset.path;
    if (path !== undefined) items.set(path, li);
  }
  return items;
}

/**
 * Walks the listed entries in screen order, descending into open folders (into
 * every listed folder unless `openOnly`). The walk follows the listings, not the
 * items, so entries not yet drawn count too.
 */
function walkListed(list: HTMLElement, visit: (entry: ListDirEntry) => void, openOnly = true): void {
  const entries = listings.get(list);
  if (!entries) return;
  const items = itemsByPath(list);
  for (const entry of entries) {
    visit(entry);
    if (!entry.is_dir) continue;
    const li = items.get(entry.path);
    const nested = li && nestedList(li);
    if (nested && !(openOnly && nested.hidden)) walkListed(nested, visit, openOnly);
  }
}

/** File items the user can see (inside open folders), in screen order. */
function visibleFilePaths(): string[] {
  const tree = byId('tree');
  const paths: string[] = [];
  if (tree) walkListed(tree, (entry) => !entry.is_dir && paths.push(entry.path));
  return paths;
}

/** Ctrl/Cmd toggles one file; Shift selects the visible range from the anchor. */
export function toggleTreeFileSelection(path: string, range: boolean): void {
  setTreeFolderSelection(null);
  const visible = range && state.anchor !== null ? visibleFilePaths() : [];
  const from = state.anchor === null ? -1 : visible.indexOf(state.anchor);
  const to = visible.indexOf(path);
  if (range && from >= 0 && to >= 0) {
    const [lo, hi] = from <= to ? [from, to] : [to, from];
    state.selectedFiles = new Set(visible.slice(lo, hi + 1));
  } else {
    if (state.selectedFiles.has(path)) state.selectedFiles.delete(path);
    else state.selectedFiles.add(path);
    state.anchor = path;
  }
  paintFileSelection();
}

/** Builds the item of one listing entry. */
export function treeItem(entry: ListDirEntry): HTMLLIElement {
  const li = document.createElement('li');
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'tree-item';
  button.textContent = entry.name;
  button.title = entry.path;
  button.dataset.path = entry.path;
  li.append(button);
  if (entry.is_dir) {
    button.classList.add('dir');
    button.classList.toggle('selected', entry.path === state.selectedFolder);
    const nested = document.createElement('ul');
    nested.hidden = true;
    li.append(nested);
    button.addEventListener('click', () => {
      state.selectedFiles.clear();
      state.anchor = null;
      paintFileSelection();
      setTreeFolderSelection(entry.path);
      const opening = nested.hidden;
      nested.hidden = !opening;
      button.classList.toggle('open', opening);
      if (opening) void fillTree(nested, entry.path, true);
    });
  } else {
    button.classList.toggle('active', entry.path === state.activePath);
    button.classList.toggle('selected', state.selectedFiles.has(entry.path));
    button.addEventListener('click', (event) => {
      if (event.ctrlKey || event.metaKey || event.shiftKey) {
        toggleTreeFileSelection(entry.path, event.shiftKey);
        return;
      }
      setTreeFolderSelection(null);
      state.selectedFiles = new Set([entry.path]);
      state.anchor = entry.path;
      paintFileSelection();
      report(() => state.callbacks.onOpenFile(entry.path, event.altKey));
    });
  }
  return li;
}

function isStale(list: HTMLElement, folder: string): boolean {
  return list.id === 'tree' && folder !== state.openFolder;
}

/** Name of the performance measure of putting a new listing into its list (read by bench/large_files). */
export const TREE_APPLY_MEASURE = 'vaxel-tree-apply';
/** Items made at once for a listing; the rest are made as the user scrolls towards them. */
export const TREE_CHUNK = 200;
/** How far below the view items are made ahead of the scroll, as a share of the view's height. */
const TREE_AHEAD = '100%';

/** The last listing of each list, in listing order. */
const listings = new WeakMap<HTMLElement, ListDirEntry[]>();
/** The folder and stamp of each list's last listing, to ask for it again only when it changed. */
const stamps = new WeakMap<HTMLElement, { folder: string; stamp: string }>();
/** Counts listings that changed the tree, so a refresh that found none skips its clean-up. */
let listingsChanged = 0;
/** The list each "more" marker belongs to. */
const markerLists = new WeakMap<Element, HTMLElement>();
let markerObserver: IntersectionObserver | null = null;

function moreMarker(list: HTMLElement): HTMLLIElement {
  let marker = list.querySelector<HTMLLIElement>(':scope > li.tree-more');
  if (!marker) {
    marker = document.createElement('li');
    marker.className = 'tree-more';
    marker.setAttribute('aria-hidden', 'true');
    markerLists.set(marker, list);
  }
  return marker;
}

function observeMarker(marker: Element): void {
  if (typeof IntersectionObserver === 'undefined') return;
  markerObserver ??= new IntersectionObserver(
    (records) => {
      for (const record of records) {
        const list = markerLists.get(record.target);
        if (record.isIntersecting && list && record.target.parentElement === list) showMore(list);
      }
    },
    { root: byId('panel-files'), rootMargin: `0px 0px ${TREE_AHEAD} 0px` },
  );
  // Observing afresh reports the marker's present state, so a marker still in view
  // after a chunk asks for the next one.
  markerObserver.unobserve(marker);
  markerObserver.observe(marker);
}

/** Makes the items of the list's first `count` entries, keeping those it has, and marks what is left. */
function showEntries(list: HTMLElement, count: number): void {
  const entries = listings.get(list) ?? [];
  const existing = itemsByPath(list);
  for (let n = 0; n < count; n++) {
    const entry = entries[n];
    const li = existing.get(entry.path) ?? treeItem(entry);
    if (list.children[n] !== li) list.insertBefore(li, list.children[n] ?? null);
  }
  const marker = list.querySelector(':scope > li.tree-more');
  if (count < entries.length) {
    const more = moreMarker(list);
    if (list.lastElementChild !== more) list.append(more);
    observeMarker(more);
  } else if (marker) {
    markerObserver?.unobserve(marker);
    marker.remove();
  }
}

function shownCount(list: HTMLElement): number {
  let count = 0;
  for (const li of list.children) if (itemButton(li)) count += 1;
  return count;
}

/** Makes the next chunk of a long listing's items. */
function showMore(list: HTMLElement): void {
  const entries = listings.get(list) ?? [];
  showEntries(list, Math.min(entries.length, shownCount(list) + TREE_CHUNK));
}

/**
 * Lists `folder` into `list`, reusing the items that are still there, so open
 * subfolders, focus and selection marks survive a refresh. A long listing gets
 * items for its first entries at once and for the others as they near the view.
 * False when listing failed.
 */
export async function fillTree(list: HTMLElement, folder: string, showErrors: boolean): Promise<boolean> {
  const held = stamps.get(list);
  const since = listings.has(list) && held?.folder === folder ? held.stamp : undefined;
  let listing: FolderListing;
  try {
    listing = await listFolder(folder, since);
  } catch (error) {
    if (isStale(list, folder)) return true;
    if (showErrors) {
      listings.delete(list);
      list.replaceChildren(placeholder(errorText(error)));
    }
    return false;
  }
  // Another folder was opened while this one was being listed: it owns the tree now.
  if (isStale(list, folder)) return true;
  const entries = listing.entries;
  // Unchanged since the listing the list shows: only its open subfolders may have changed.
  if (entries === null && listings.has(list)) {
    await refreshOpenFolders([...list.children] as HTMLLIElement[]);
    return true;
  }
  if (entries === null) return fillTree(list, folder, showErrors);
  const applying = performance.now();
  listingsChanged += 1;
  for (const li of [...list.children]) if (li.classList.contains('empty')) li.remove();

  // Only a refresh has items to match: the drawn ones, found by name (the list's
  // paths share their folder) in a pass over the listing that ends once all are
  // found, which for the items drawn at the top is soon. A first listing of
  // 100,000 entries has none.
  const drawn = new Map<string, HTMLLIElement>();
  for (const li of list.children as HTMLCollectionOf<HTMLLIElement>) {
    const button = itemButton(li);
    if (button) drawn.set(button.textContent ?? '', li);
  }
  // Items stay for every entry that had one, so a refresh never folds an open folder away.
  let count = Math.min(entries.length, Math.max(TREE_CHUNK, shownCount(list)));
  const kept = new Set<HTMLLIElement>();
  for (let n = 0, left = drawn.size; n < entries.length && left > 0; n++) {
    const li = drawn.get(entries[n].name);
    if (!li) continue;
    left -= 1;
    // An entry that changed between file and folder gets a new item.
    if (itemButton(li)!.classList.contains('dir') !== entries[n].is_dir) continue;
    kept.add(li);
    count = Math.max(count, n + 1);
  }
  for (const li of drawn.values()) if (!kept.has(li)) li.remove();
  listings.set(list, entries);
  stamps.set(list, { folder, stamp: listing.stamp });
  showEntries(list, count);
  if (entries.length === 0) list.append(placeholder(NO_FILES_TEXT));
  performance.measure(TREE_APPLY_MEASURE, { start: applying });

  await refreshOpenFolders([...kept]);
  return true;
}

/** Refreshes the nested lists of the open folders among `items`, all at once. */
async function refreshOpenFolders(items: HTMLLIElement[]): Promise<void> {
  const open = items.filter((li) => itemButton(li)?.classList.contains('open'));
  await Promise.all(open.map((li) => fillTree(nestedList(li)!, itemButton(li)!.dataset.path!, false)));
}

// Selections of items that left the tree go with them, so the terminal layer never
// gets a folder that no longer exists.
function forgetVanishedSelection(): void {
  const held = new Set(state.selectedFiles);
  if (state.selectedFolder !== null) held.add(state.selectedFolder);
  if (state.anchor !== null) held.add(state.anchor);
  if (held.size === 0) return;
  // Names first: a listing's names are ready to compare, its paths are made on first use.
  const heldNames = new Set([...held].map((path) => path.slice(path.lastIndexOf('/') + 1)));
  const tree = byId('tree');
  const shown = new Set<string>();
  if (tree) walkListed(tree, (entry) => heldNames.has(entry.name) && held.has(entry.path) && shown.add(entry.path), false);
  if (state.selectedFolder !== null && !shown.has(state.selectedFolder)) state.selectedFolder = null;
  for (const path of [...state.selectedFiles]) if (!shown.has(path)) state.selectedFiles.delete(path);
  if (state.anchor !== null && !shown.has(state.anchor)) state.anchor = null;
}

/** A timed refresh waits at least this many times as long as the last one took. */
const REFRESH_COST_FACTOR = 4;
let lastRefresh = { end: 0, took: 0 };

/**
 * The timed and on-focus refresh. A folder so large that listing it takes a
 * noticeable time is refreshed less often, so the window stays free most of the time.
 */
function refreshTreeWhenDue(): void {
  if (performance.now() - lastRefresh.end < REFRESH_COST_FACTOR * lastRefresh.took) return;
  void refreshTree();
}

/** Re-lists the open folder unless a refresh is already running; failures change nothing. */
export async function refreshTree(): Promise<void> {
  const tree = byId('tree');
  if (!tree || !state.openFolder || state.refreshing) return;
  state.refreshing = true;
  const start = performance.now();
  const changedBefore = listingsChanged;
  try {
    await fillTree(tree, state.openFolder, false);
    if (listingsChanged !== changedBefore) forgetVanishedSelection();
  } catch {
    // A failed refresh keeps the items shown.
  } finally {
    state.refreshing = false;
    lastRefresh = { end: performance.now(), took: performance.now() - start };
  }
}

/** Shows `path` in the tree and puts it first among the recent folders (or drops it when unreadable). */
export async function openFolder(path: string): Promise<void> {
  byId('app')?.classList.remove('no-sidebar');
  showSidebarTab('files');
  const name = byId('folder-name');
  if (name) {
    name.textContent = folderName(path);
    name.title = path;
  }
  state.openFolder = path;
  state.selectedFolder = null;
  state.selectedFiles.clear();
  state.anchor = null;
  const tree = byId('tree');
  if (!tree) return;
  tree.replaceChildren();
  listings.delete(tree);
  // A timed refresh meanwhile would list the same folder a second time: with
  // 100,000 entries, a second answer of megabytes on the way beside the first.
  state.refreshing = true;
  const start = performance.now();
  let listed: boolean;
  try {
    listed = await fillTree(tree, path, true);
  } finally {
    state.refreshing = false;
    lastRefresh = { end: performance.now(), took: performance.now() - start };
  }
  if (state.openFolder !== path) return;
  if (listed) rememberFolder(path);
  else forgetFolder(path);
}

/** The native folder dialog; a chosen folder is opened. */
export async function chooseFolder(): Promise<void> {
  const chosen = await openDialog({ directory: true, multiple: false });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path) await openFolder(path);
}

/** Opens the most recent folder, if any. */
export async function openRecentFolder(): Promise<void> {
  const [first] = readRecentFoldersPref();
  if (first !== undefined) await openFolder(first);
}

/** Marks the tree item of the active pane's document. */
export function markActiveTreeFile(path: string | null): void {
  state.activePath = path;
  for (const b of document.querySelectorAll<HTMLElement>('#tree button.tree-item')) {
    b.classList.toggle('active', path !== null && b.dataset.path === path);
  }
}

// ---- trash --------------------------------------------------------------

/** Moves files to the trash after a confirmation; a file's pane closes only once its trash succeeded. */
export async function trashFiles(paths: string[]): Promise<void> {
  const message =
    paths.length === 1 ? `Move ${folderName(paths[0])} to the trash?` : `Move ${paths.length} files to the trash?`;
  if (!(await confirmOverlay(message, 'Delete'))) return;
  for (const path of paths) {
    try {
      await invoke('delete_file', { path });
      // Only now: a dirty document whose file could not be trashed stays open.
      await state.callbacks.onBeforeDelete(path);
    } catch (error) {
      showError(error);
    }
    state.selectedFiles.delete(path);
  }
  state.anchor = null;
  paintFileSelection();
  await refreshTree();
}

function copyPath(path: string): void {
  invoke('clipboard_set', { text: path }).catch(() => undefined);
  invoke('primary_set', { text: path }).catch(() => undefined);
}

/** The label of the code-editor entry for the answer of code_editor_name. */
export function codeEditorLabel(name: string): string {
  return `Open in ${name === 'codium' ? 'VSCodium' : 'VS Code'}`;
}

/** The tree context menu's entries for a right click on `button`. */
export function treeMenuItems(button: HTMLElement): MenuItem[] {
  const path = button.dataset.path!;
  if (button.classList.contains('dir')) {
    setTreeFolderSelection(path);
    const items: MenuItem[] = [
      { label: 'Open terminal here', run: () => state.callbacks.onOpenTerminal(path) },
      { label: 'Open in file manager', run: () => state.callbacks.onOpenFileManager(path) },
    ];
    if (state.codeEditor) {
      items.push({ label: codeEditorLabel(state.codeEditor), run: () => state.callbacks.onOpenCodeEditor(path) });
    }
    items.push({ label: 'Copy absolute path', run: () => copyPath(path) });
    return items;
  }
  if (!state.selectedFiles.has(path)) {
    state.selectedFiles.clear();
    state.anchor = null;
    paintFileSelection();
  }
  const targets = state.selectedFiles.size > 1 ? [...state.selectedFiles] : [path];
  if (targets.length > 1) return [{ label: `Delete ${targets.length} files`, run: () => trashFiles(targets) }];
  return [
    { label: 'Copy absolute path', run: () => copyPath(path) },
    { label: 'Delete', run: () => trashFiles(targets) },
  ];
}

// ---- outline ------------------------------------------------------------

export function setOutlineRoot(root: HTMLElement | null): void {
  state.outlineRoot = root;
}

/** The outline is built only while someone can see it; showing it builds it. */
function outlineShown(): boolean {
  const panel = byId('panel-outline');
  return !!panel && !panel.hidden && !byId('app')?.classList.contains('no-sidebar');
}

/** What the outline list shows now, to leave it alone when a rebuild finds the same headings. */
let shownHeadings: Array<{ level: number; text: string }> = [];

function sameHeadings(a: Array<{ level: number; text: string }>, b: Array<{ level: number; text: string }>): boolean {
  return a.length === b.length && a.every((h, i) => h.level === b[i].level && h.text === b[i].text);
}

/** Lists the headings of the active document, read from its editor's document. */
export function rebuildOutline(): void {
  const list = byId('outline');
  if (!list || !outlineShown()) return;
  const view = editorViewIn(state.outlineRoot);
  const headings = view ? documentHeadings(view.state.doc) : [];
  if (list.firstElementChild && sameHeadings(headings, shownHeadings)) return;
  shownHeadings = headings.map(({ level, text }) => ({ level, text }));
  const items = headings.map((heading, index) => {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `outline-item lvl-${heading.level}`;
    button.textContent = heading.text;
    button.addEventListener('click', () => jumpToOutlineItem(index));
    li.append(button);
    return li;
  });
  list.replaceChildren(...(items.length ? items : [placeholder(NO_HEADINGS_TEXT)]));
}

/** The n-th heading of the document as it is now (the list may predate the last edits). */
function jumpToOutlineItem(index: number): void {
  const view = editorViewIn(state.outlineRoot);
  const heading = view && documentHeadings(view.state.doc)[index];
  if (view && heading) jumpToHeading(view, heading.pos);
}

// ---- width --------------------------------------------------------------

export function setSidebarWidth(px: number, save = true): number {
  const w = clampSidebarWidth(px, window.innerWidth);
  byId('app')?.style.setProperty('--sidebar-width', `${w}px`);
  if (save) writeSidebarWidthPref(w);
  return w;
}

export function initSidebarResizer(): void {
  const resizer = byId('sidebar-resizer');
  const sidebar = byId('sidebar');
  const stored = readSidebarWidthPref(window.innerWidth);
  if (stored !== null) setSidebarWidth(stored, false);
  if (!resizer || !sidebar) return;
  resizer.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    resizer.setPointerCapture?.(event.pointerId);
    document.body.classList.add('resizing');
  });
  resizer.addEventListener('pointermove', (event) => {
    if (!resizer.hasPointerCapture?.(event.pointerId)) return;
    setSidebarWidth(event.clientX - sidebar.getBoundingClientRect().left, false);
  });
  const end = (event: PointerEvent) => {
    if (!resizer.hasPointerCapture?.(event.pointerId)) return;
    resizer.releasePointerCapture(event.pointerId);
    document.body.classList.remove('resizing');
    setSidebarWidth(sidebar.getBoundingClientRect().width);
  };
  resizer.addEventListener('pointerup', end);
  resizer.addEventListener('pointercancel', end);
  resizer.addEventListener('dblclick', () => setSidebarWidth(DEFAULT_SIDEBAR_WIDTH));
  resizer.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const current = sidebar.getBoundingClientRect().width;
    setSidebarWidth(current + (event.key === 'ArrowLeft' ? -SIDEBAR_KEY_STEP : SIDEBAR_KEY_STEP));
  });
}

// ---- recent folders menu ---------------------------------------------------

function setRecentMenuOpen(open: boolean): void {
  const menu = byId('recent-menu');
  if (!menu) return;
  if (open) renderRecentMenu();
  menu.hidden = !open;
  byId('folder-name')?.setAttribute('aria-expanded', open ? 'true' : 'false');
}

export function renderRecentMenu(): void {
  const menu = byId('recent-menu');
  if (!menu) return;
  const folders = readRecentFoldersPref();
  const items: HTMLElement[] = [];
  const entry = (content: (button: HTMLButtonElement) => void, run: () => unknown) => {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'recent-item';
    button.setAttribute('role', 'menuitem');
    content(button);
    button.addEventListener('click', () => {
      setRecentMenuOpen(false);
      report(run);
    });
    li.append(button);
    items.push(li);
  };
  if (folders.length) {
    const label = document.createElement('li');
    label.className = 'recent-label';
    label.textContent = 'Recent folders';
    items.push(label);
    for (const folder of folders) {
      entry(
        (button) => {
          if (folder === state.openFolder) button.classList.add('current');
          button.title = folder;
          const name = document.createElement('span');
          name.textContent = folderName(folder);
          const full = document.createElement('span');
          full.className = 'recent-path';
          full.textContent = folder;
          button.append(name, full);
        },
        () => openFolder(folder),
      );
    }
    const sep = document.createElement('li');
    sep.className = 'recent-sep';
    items.push(sep);
  }
  entry(
    (button) => {
      button.textContent = 'Open folder...';
    },
    () => chooseFolder(),
  );
  menu.replaceChildren(...items);
}

// ---- set-up -------------------------------------------------------------

let refreshTimer: ReturnType<typeof setInterval> | undefined;

/** Wires the sidebar once at start-up with the pane layer's callbacks. */
export function initSidebar(callbacks: Partial<SidebarCallbacks>): void {
  state.callbacks = { ...defaultCallbacks, ...callbacks };
  for (const tab of document.querySelectorAll<HTMLElement>('#sidebar .tab')) {
    tab.addEventListener('click', () => showSidebarTab(tab.dataset.tab ?? 'files'));
  }
  byId('folder-name')?.addEventListener('click', () => setRecentMenuOpen(byId('recent-menu')?.hidden ?? false));
  document.addEventListener('pointerdown', (event) => {
    const menu = byId('recent-menu');
    if (menu && !menu.hidden && !byId('folder-bar')?.contains(event.target as Node)) setRecentMenuOpen(false);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && byId('recent-menu')?.hidden === false) setRecentMenuOpen(false);
  });
  byId('tree')?.addEventListener('contextmenu', (event) => {
    const button = (event.target as Element).closest<HTMLElement>('button.tree-item');
    event.preventDefault();
    if (!button) return;
    showContextMenu(treeMenuItems(button), event.clientX, event.clientY);
  });
  invoke<string | null>('code_editor_name')
    .then((name) => {
      state.codeEditor = name;
    })
    .catch(() => undefined);
  window.addEventListener('focus', refreshTreeWhenDue);
  if (refreshTimer !== undefined) clearInterval(refreshTimer);
  refreshTimer = setInterval(() => {
    if (document.hasFocus()) refreshTreeWhenDue();
  }, TREE_REFRESH_MS);
  initSidebarResizer();
  folderSearch({
    folder: () => state.openFolder,
    openMatch: (path, query, other, hit) => state.callbacks.onOpenMatch(path, query, other, hit),
  });
  rebuildOutline();
}
