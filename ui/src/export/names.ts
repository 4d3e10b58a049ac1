// Names an export derives from the document's path: its title, default save
// path and the key of its PDF settings override.
import { documentStem, fileNameOf } from '../shell/documentPath';

export { fileNameOf };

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
