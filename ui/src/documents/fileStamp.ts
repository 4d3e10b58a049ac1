// What the outside-change watch compares: a file's modification time and size.
// Time alone misses a change made within the file system's time resolution.
import { invoke } from '../bridge';

export interface FileStamp {
  mtime: number;
  size: number;
}

/** The file's stamp, or null when it does not exist. */
export function fileStamp(path: string): Promise<FileStamp | null> {
  return invoke<FileStamp | null>('file_stat', { path });
}

export function sameStamp(a: FileStamp | null | undefined, b: FileStamp | null | undefined): boolean {
  if (!a || !b) return !a && !b;
  return a.mtime === b.mtime && a.size === b.size;
}

/** The largest file the rich view opens without freezing the window. */
export const RICH_VIEW_MAX_BYTES = 2 * 1024 * 1024;

function megabytes(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  return mb >= 10 ? `${Math.round(mb)} MB` : `${mb.toFixed(1).replace(/\.0$/, '')} MB`;
}

/** The refusal of a file too large for the editor, naming its size and the limit. */
export function tooLargeToOpenMessage(path: string, bytes: number): string {
  return `${path}: file too large to open (${megabytes(bytes)}, max ${megabytes(RICH_VIEW_MAX_BYTES)})`;
}

/** Throws the refusal when `bytes` is more than the rich view opens. */
export function checkOpenableSize(path: string, bytes: number): void {
  if (bytes > RICH_VIEW_MAX_BYTES) throw new Error(tooLargeToOpenMessage(path, bytes));
}
