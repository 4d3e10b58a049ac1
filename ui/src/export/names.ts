// Names an export derives from the document's path: its folder, stem, title,
// default save path and the key of its PDF settings override.

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

/** The text before the last "/" or "\"; null without one, or when it is the first character. */
export function documentFolder(path: string | null): string | null {
  if (path === null) return null;
  const at = lastSeparator(path);
  return at <= 0 ? null : path.slice(0, at);
}

/** The last path segment without its last extension. */
export function documentStem(path: string): string {
  const parts = path.split(/[/\\]/);
  const name = parts[parts.length - 1];
  return name.replace(/\.[^.]*$/, '');
}

/** The title an export carries. */
export function exportTitle(path: string | null, nameHint?: string): string {
  if (path !== null) return documentStem(path);
  return nameHint || 'Untitled';
}

/** Where the save dialog starts: the path with `extension` in place of its own. */
export function defaultSavePath(path: string | null, extension: string, nameHint?: string): string {
  const base = path === null ? nameHint || 'untitled' : path.replace(/\.[^./\\]*$/, '');
  return `${base}.${extension}`;
}

/** The key of a document's PDF settings override; all ordinary untitled panes share one. */
export function overrideKey(path: string | null, nameHint?: string): string {
  return path ?? `\u0000${nameHint || 'untitled'}`;
}

/** The last segment of a path, for notices. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}
