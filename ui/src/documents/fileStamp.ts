// What the outside-change watch compares: a file's modification time and size,
// its identity and its change time. Time alone misses a change made within the
// file system's time resolution; time and size miss what sync tools do (other
// bytes of the same length, the old time put back).
import { invoke } from '../bridge';

export interface FileStamp {
  mtime: number;
  size: number;
  /** Device and inode: a file replaced by another gets a new one. */
  inode?: string;
  /** The time of the file's last change, its metadata included; nobody can set it back. */
  ctime?: string;
}

/** The file's stamp, or null when it does not exist. */
export function fileStamp(path: string): Promise<FileStamp | null> {
  return invoke<FileStamp | null>('file_stat', { path });
}

export function sameStamp(a: FileStamp | null | undefined, b: FileStamp | null | undefined): boolean {
  if (!a || !b) return !a && !b;
  return a.mtime === b.mtime && a.size === b.size && a.inode === b.inode && a.ctime === b.ctime;
}

/** What a save answers: the version the next change names, and the stamp of the file as written. */
export interface WrittenFile {
  version: number;
  stamp: FileStamp;
}

/** The length of `text` in UTF-8 bytes (a lone surrogate counts as the replacement character it is written as). */
export function utf8Size(text: string): number {
  let size = text.length;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) continue;
    if (code < 0x800) size += 1;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      size += 2; // the pair's two units make four bytes
      i++;
    } else size += 2;
  }
  return size;
}

/** True when the file exists and is as long as `text` in UTF-8: only then can it hold that text. */
export function sizeFits(stamp: FileStamp | null | undefined, text: string): boolean {
  return !!stamp && stamp.size === utf8Size(text);
}

/** The largest text the rich view opens; a larger one opens in source mode, in a view of its own. */
export const RICH_VIEW_MAX_BYTES = 16 * 1024 * 1024;
/** The longest line the rich view lays out; a text with a longer one opens in source mode too. */
export const RICH_VIEW_MAX_LINE = 1024 * 1024;

function megabytes(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  return mb >= 10 ? `${Math.round(mb)} MB` : `${mb.toFixed(1).replace(/\.0$/, '')} MB`;
}

function longestLine(text: string): number {
  let longest = 0;
  let start = 0;
  for (let end = text.indexOf('\n'); ; end = text.indexOf('\n', start)) {
    const stop = end === -1 ? text.length : end;
    longest = Math.max(longest, stop - start);
    if (end === -1) return longest;
    start = end + 1;
  }
}

/** Why the rich view cannot hold `text` (named with its size and the limit), or null when it can. */
export function richViewRefusal(text: string): string | null {
  if (text.length > RICH_VIEW_MAX_BYTES)
    return `too large for the rich view (${megabytes(text.length)}, max ${megabytes(RICH_VIEW_MAX_BYTES)})`;
  if (text.length <= RICH_VIEW_MAX_LINE) return null;
  const line = longestLine(text);
  if (line > RICH_VIEW_MAX_LINE)
    return `a line too long for the rich view (${megabytes(line)}, max ${megabytes(RICH_VIEW_MAX_LINE)})`;
  return null;
}

/** The notice of a document opened in source mode because the rich view cannot hold it. */
export function sourceOnlyNotice(name: string, refusal: string): string {
  return `${name} is open in source mode: ${refusal}.`;
}
