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
  return `${result.hits.length}${plus} results in ${files} files${partial}`;
}

/** The path relative to `folder` when it lies inside it, else unchanged. */
export function relativeToFolder(path: string, folder: string | null): string {
  if (!folder || !path.startsWith(folder)) return path;
  return path.slice(folder.length).replace(/^[/\\]+/, '');
}

/** Lists hits grouped under a header per file; `choose` gets the hit and whether Ctrl/Cmd was held. */
export function renderSearchHits(
  list: HTMLElement,
  hits: readonly SearchHit[],
  folder: string | null,
  choose: (hit: SearchHit, other: boolean) => void,
): void {
  const items: HTMLElement[] = [];
  let previous: string | null = null;
  for (const hit of hits) {
    if (hit.path !== previous) {
      const header = document.createElement('li');
      header.className = 'search-file';
      header.textContent = relativeToFolder(hit.path, folder);
      header.title = hit.path;
      items.push(header);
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
    const text = document.createElement('span');
    text.className = 'text';
    text.textContent = hit.text;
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
  /** Opens the file of a chosen hit and starts the in-document find on the query. */
  openMatch(path: string, query: string, other: boolean): unknown;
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
      renderSearchHits(list, result.hits, folder, (hit, other) => {
        Promise.resolve()
          .then(() => options.openMatch(hit.path, query, other))
          .catch((error) => showError(error));
      });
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
