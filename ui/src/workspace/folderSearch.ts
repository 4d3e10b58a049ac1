// The sidebar's Search tab: a substring search over the Markdown files of the open folder.
import { invoke } from '../bridge';
import { errorText, showError } from '../shell/toast';

export interface SearchHit {
  path: string;
  name: string;
  line: number;
  text: string;
}

export interface SearchResult {
  hits: SearchHit[];
  truncated: boolean;
}

export const NO_FOLDER_STATUS = 'Open a folder first';
export const SEARCHING_STATUS = 'Searching...';
export const NO_RESULTS_STATUS = 'No results';

/** The one-line summary of a search's answer. */
export function searchSummary(result: SearchResult): string {
  if (result.hits.length === 0) return NO_RESULTS_STATUS;
  const files = new Set(result.hits.map((h) => h.path)).size;
  const plus = result.truncated ? '+' : '';
  const partial = result.truncated ? ' (partial)' : '';
  const hits = result.hits.length;
  return `${hits}${plus} ${hits === 1 && !plus ? 'result' : 'results'} in ${files} ${files === 1 ? 'file' : 'files'}${partial}`;
}

/** The path relative to `folder` when it lies inside it, else unchanged. */
export function relativeToFolder(path: string, folder: string | null): string {
  if (!folder || !path.startsWith(folder)) return path;
  return path.slice(folder.length).replace(/^[/\\]+/, '');
}

/** Characters of a hit's line shown before its match when the line is cut. */
export const CONTEXT_BEFORE_MATCH = 12;

/**
 * Where the query lies in a hit's text, in the text's own offsets, or null when
 * it cannot be placed (a case mapping that changes lengths, for instance).
 */
export function matchRange(text: string, query: string, caseSensitive: boolean): { from: number; to: number } | null {
  if (query === '') return null;
  if (caseSensitive) {
    const at = text.indexOf(query);
    return at < 0 ? null : { from: at, to: at + query.length };
  }
  const lower = text.toLowerCase();
  const needle = query.toLowerCase();
  if (lower.length !== text.length || needle.length !== query.length) return null;
  const at = lower.indexOf(needle);
  return at < 0 ? null : { from: at, to: at + query.length };
}

/** The header of one file's hits: its folder may be cut, its name stays readable. */
function fileHeader(path: string, folder: string | null): HTMLElement {
  const relative = relativeToFolder(path, folder);
  const cut = Math.max(relative.lastIndexOf('/'), relative.lastIndexOf('\\')) + 1;
  const header = document.createElement('li');
  header.className = 'search-file';
  header.title = path;
  const dir = document.createElement('span');
  dir.className = 'dir';
  dir.textContent = relative.slice(0, cut);
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = relative.slice(cut);
  header.append(dir, name);
  return header;
}

/** A hit's text with its match marked, starting shortly before the match so it is never cut off. */
function hitText(hit: SearchHit, query: string, caseSensitive: boolean): HTMLElement {
  const text = document.createElement('span');
  text.className = 'text';
  const range = matchRange(hit.text, query, caseSensitive);
  if (!range) {
    text.textContent = hit.text;
    return text;
  }
  const start = range.from > CONTEXT_BEFORE_MATCH ? range.from - CONTEXT_BEFORE_MATCH : 0;
  const mark = document.createElement('mark');
  mark.className = 'search-hit-match';
  mark.textContent = hit.text.slice(range.from, range.to);
  text.append((start > 0 ? '…' : '') + hit.text.slice(start, range.from), mark, hit.text.slice(range.to));
  return text;
}

/** Lists hits grouped under a header per file; `choose` gets the hit and whether Ctrl/Cmd was held. */
export function renderSearchHits(
  list: HTMLElement,
  hits: readonly SearchHit[],
  folder: string | null,
  choose: (hit: SearchHit, other: boolean) => void,
  query = '',
  caseSensitive = false,
): void {
  const items: HTMLElement[] = [];
  let previous: string | null = null;
  for (const hit of hits) {
    if (hit.path !== previous) {
      items.push(fileHeader(hit.path, folder));
      previous = hit.path;
    }
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'search-hit';
    button.title = hit.text;
    const line = document.createElement('span');
    line.className = 'line';
    line.textContent = String(hit.line);
    const text = hitText(hit, query, caseSensitive);
    button.append(line, text);
    button.addEventListener('click', (event) => choose(hit, event.ctrlKey || event.metaKey));
    item.append(button);
    items.push(item);
  }
  list.replaceChildren(...items);
}

export interface FolderSearchOptions {
  /** The folder open in the sidebar, or null. */
  folder(): string | null;
  /** Opens the file of a chosen hit and starts the in-document find on the query, at that hit. */
  openMatch(path: string, query: string, other: boolean, hit: { line: number; caseSensitive: boolean }): unknown;
}

/** Wires the Search tab's input, case button, status line and result list. */
export function folderSearch(options: FolderSearchOptions): { run(): Promise<void> } {
  const input = document.getElementById('folder-search-input') as HTMLInputElement | null;
  const caseButton = document.getElementById('folder-search-case');
  const status = document.getElementById('folder-search-status');
  const list = document.getElementById('folder-search-results');
  let caseSensitive = false;
  let searchNumber = 0;

  const run = async () => {
    if (!input || !status || !list) return;
    list.replaceChildren();
    const query = input.value;
    if (query.trim() === '') {
      status.textContent = '';
      return;
    }
    const folder = options.folder();
    if (!folder) {
      status.textContent = NO_FOLDER_STATUS;
      return;
    }
    const mine = ++searchNumber;
    status.textContent = SEARCHING_STATUS;
    try {
      const result = await invoke<SearchResult>('search_folder', { root: folder, query, caseSensitive });
      if (mine !== searchNumber) return;
      status.textContent = searchSummary(result);
      renderSearchHits(
        list,
        result.hits,
        folder,
        (hit, other) => {
          Promise.resolve()
            .then(() => options.openMatch(hit.path, query, other, { line: hit.line, caseSensitive }))
            .catch((error) => showError(error));
        },
        query,
        caseSensitive,
      );
    } catch (error) {
      if (mine !== searchNumber) return;
      status.textContent = errorText(error);
    }
  };

  input?.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void run();
  });
  caseButton?.addEventListener('click', () => {
    caseSensitive = !caseSensitive;
    caseButton.classList.toggle('active', caseSensitive);
    caseButton.setAttribute('aria-pressed', caseSensitive ? 'true' : 'false');
    void run();
  });
  return { run };
}
