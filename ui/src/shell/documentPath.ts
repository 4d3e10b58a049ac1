// What the program derives from a document's path: the folder it lies in (where
// its relative images, its .env file and a terminal opened for it start) and its
// name without the extension.

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

/**
 * The folder holding the document at `path`: the text before its last "/" or
 * "\", and "/" for a document at the root; null for an unsaved document or a
 * bare name.
 */
export function documentFolder(path: string | null): string | null {
  if (path === null) return null;
  const at = lastSeparator(path);
  if (at < 0) return null;
  return at === 0 ? path.slice(0, 1) : path.slice(0, at);
}

/** `name` inside `folder`, one separator between them whatever the folder ends with ("/" at the root). */
export function pathInFolder(folder: string, name: string): string {
  return /[/\\]$/.test(folder) ? folder + name : `${folder}/${name}`;
}

/** The last segment of `path`: its file name. */
export function fileNameOf(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/** The last segment of `path` without its extension; a leading dot starts no extension. */
export function documentStem(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}
