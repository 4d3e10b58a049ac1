// Folder listings for the tree. A folder of 100,000 entries as a JSON array is
// tens of megabytes to hand over and parse in one piece: the tree asks for a
// compact text instead, reads it in slices, and on a refresh passes back the
// stamp of what it has, so an unchanged folder answers with the stamp alone.
import { invoke, TEXT_ANSWER_OPTIONS } from '../bridge';
import { pageTurns } from '../slicedText';

export interface ListDirEntry {
  name: string;
  path: string;
  is_dir: boolean;
}

export interface FolderListing {
  /** What the listing holds; passed back as `since`, it stands for these entries. */
  stamp: string;
  /** The entries in listing order; null when the folder still holds what `since` stood for. */
  entries: ListDirEntry[] | null;
}

/**
 * An entry of a compact listing. Its path is made when asked for: 100,000
 * paths made up front cost as much again as reading the listing, and most are
 * never asked for (only the entries drawn and the range of a Shift click are).
 */
class ListedEntry implements ListDirEntry {
  constructor(
    readonly name: string,
    readonly is_dir: boolean,
    private readonly folder: string,
  ) {}

  get path(): string {
    return this.folder + this.name;
  }
}

const SEPARATOR = '\0';
const FOLDER_MARK = 'd';
/** Entries read between two looks at the clock (see pageTurns). */
const ENTRIES_PER_LOOK = 2048;

/**
 * Reads the compact text: the stamp, then the folder's text (every path is it
 * followed by the name), then per entry a kind letter and the name, all split
 * by NUL, which no name holds. The stamp alone means "unchanged".
 */
export async function readListing(text: string): Promise<FolderListing> {
  const stampEnd = text.indexOf(SEPARATOR);
  if (stampEnd < 0) return { stamp: text, entries: null };
  const stamp = text.slice(0, stampEnd);
  let at = text.indexOf(SEPARATOR, stampEnd + 1);
  const prefix = text.slice(stampEnd + 1, at < 0 ? text.length : at);
  const entries: ListedEntry[] = [];
  const turn = pageTurns();
  while (at >= 0) {
    const end = text.indexOf(SEPARATOR, at + 1);
    const name = text.slice(at + 2, end < 0 ? text.length : end);
    entries.push(new ListedEntry(name, text[at + 1] === FOLDER_MARK, prefix));
    at = end;
    if (entries.length % ENTRIES_PER_LOOK === 0) await turn();
  }
  return { stamp, entries };
}

/** Lists one folder level; with `since`, the stamp of the listing the caller holds. */
export async function listFolder(path: string, since?: string): Promise<FolderListing> {
  const args: Record<string, unknown> = since === undefined ? { path } : { path, since };
  return readListing(await invoke<string>('list_dir_compact', args, TEXT_ANSWER_OPTIONS));
}
