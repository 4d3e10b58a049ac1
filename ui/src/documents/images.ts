// Images in documents: pasted, dropped or chosen images are stored in the
// document's assets folder, and images are shown through object URLs made from
// bytes the native side reads (the page may not open files itself). Remote
// images load only when the user allows them.
import type { Node as ProseNode, Schema } from '@milkdown/kit/prose/model';
import { editorViewCtx } from '@milkdown/kit/core';
import { invoke, openDialog } from '../bridge';
import { activePane, type PaneHooks } from '../editor/pane';
import { editorView } from '../editor/editor';
import type { ActionList } from '../shell/actions';
import { toggleSourceMode } from '../editor/sourceMode';
import { readRemoteImagesPref, writePref } from '../shell/storage';
import { errorText, showToast } from '../shell/toast';
import { documentFolder, pathInFolder } from '../shell/documentPath';

/** Image types by extension, in the order of the "Images" file filter. */
export const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
};

export const SAVE_FIRST_MESSAGE = 'Save the document before inserting images';

const PLACEHOLDER_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="64">' +
  '<rect width="320" height="64" fill="#8883"/>' +
  '<text x="12" y="38" font-family="sans-serif" font-size="14" fill="#888">Remote image blocked (File &gt; Remote images)</text>' +
  '</svg>';

/** What a remote image shows when it is blocked or cannot be loaded. */
export const BLOCKED_IMAGE_PLACEHOLDER = `data:image/svg+xml;utf8,${encodeURIComponent(PLACEHOLDER_SVG)}`;

let remoteImagesOn = false;
/** Resolved local path or remote URL → object URL; emptied at every document load. */
const urlCache = new Map<string, string>();

export function remoteImagesEnabled(): boolean {
  return remoteImagesOn;
}

/** The switch for remote images; it applies to documents loaded afterwards. */
export function setRemoteImages(on: boolean): void {
  remoteImagesOn = on;
  showToast(`Remote images ${on ? 'on' : 'off'}: reopen the document to apply`);
  writePref('remoteImages', on ? 'true' : 'false');
}

/** The text after the last ".", lower-cased; "" without a dot. */
export function lowerExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** Revokes every cached object URL, of both panes. */
export function revokeImageUrls(): void {
  for (const url of urlCache.values()) URL.revokeObjectURL(url);
  urlCache.clear();
}

function cacheBlob(key: string, bytes: ArrayBuffer, type?: string): string {
  const url = URL.createObjectURL(type ? new Blob([bytes], { type }) : new Blob([bytes]));
  urlCache.set(key, url);
  return url;
}

/** A remote image as an object URL; the placeholder (not cached) when it cannot be had. */
export async function fetchRemoteImageUrl(url: string): Promise<string> {
  const cached = urlCache.get(url);
  if (cached) return cached;
  try {
    const bytes = await invoke<ArrayBuffer>('fetch_remote_image', { url });
    return urlCache.get(url) ?? cacheBlob(url, bytes);
  } catch (error) {
    showToast(`${url}: ${errorText(error)}`, 'error');
    return BLOCKED_IMAGE_PLACEHOLDER;
  }
}

function isAbsoluteReference(ref: string): boolean {
  return ref.startsWith('/') || /^[A-Za-z]:[/\\]/.test(ref);
}

/** What the editor shows for an image source; the document keeps its own text. */
export async function resolveImageUrl(src: string, docPath: string | null): Promise<string> {
  if (/^(data|blob):/i.test(src)) return src;
  if (/^https?:/i.test(src)) return remoteImagesOn ? fetchRemoteImageUrl(src) : BLOCKED_IMAGE_PLACEHOLDER;
  let ref = src.replace(/^file:\/\//i, '');
  try {
    ref = decodeURIComponent(ref);
  } catch {
    // A malformed escape: the reference is used as written.
  }
  const absolute = isAbsoluteReference(ref);
  const folder = documentFolder(docPath);
  if (!absolute && folder === null) return src;
  const full = absolute ? ref : pathInFolder(folder!, ref);
  const cached = urlCache.get(full);
  if (cached) return cached;
  const type = IMAGE_TYPES[lowerExtension(full)];
  if (!type) return src;
  try {
    const bytes = await invoke<ArrayBuffer>('read_image_file', { path: full });
    return urlCache.get(full) ?? cacheBlob(full, bytes, type);
  } catch {
    return src;
  }
}

function utcStamp(now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return (
    String(now.getUTCFullYear()) +
    two(now.getUTCMonth() + 1) +
    two(now.getUTCDate()) +
    two(now.getUTCHours()) +
    two(now.getUTCMinutes()) +
    two(now.getUTCSeconds())
  );
}

/** The name an image file is stored under: its own, unless it is a clipboard's generic "image.png". */
export function assetFileName(file: File, now = new Date()): string {
  let ext = lowerExtension(file.name);
  if (ext === '') {
    const subtype = file.type.includes('/') ? file.type.slice(file.type.indexOf('/') + 1) : '';
    ext = subtype === '' ? 'png' : subtype === 'svg+xml' ? 'svg' : subtype;
  }
  if (file.name === '' || /^image\.[a-z0-9]+$/i.test(file.name)) return `image-${utcStamp(now)}.${ext}`;
  return file.name;
}

/** Stores an image file in the document's assets folder; answers its source text. */
export async function saveAsset(file: File, docPath: string | null): Promise<string> {
  const folder = documentFolder(docPath);
  if (folder === null) throw SAVE_FIRST_MESSAGE;
  const bytes = new Uint8Array(await file.arrayBuffer());
  return invoke<string>('save_asset', bytes, {
    headers: {
      'x-doc-dir': encodeURIComponent(folder),
      'x-file-name': encodeURIComponent(assetFileName(file)),
    },
  });
}

/** The image components' upload: the source, or "" after an error notice. */
export async function uploadImageFile(file: File, docPath: string | null): Promise<string> {
  try {
    return await saveAsset(file, docPath);
  } catch (error) {
    showToast(errorText(error), 'error');
    return '';
  }
}

/** An image node for the source: a block image where the schema has one. */
export function createImageNode(schema: Schema, src: string, alt = ''): ProseNode | null {
  const type = schema.nodes['image-block'] ?? schema.nodes.image;
  if (!type) return null;
  try {
    return type.createAndFill({ src, alt, caption: alt });
  } catch {
    return null;
  }
}

/** Image files pasted or dropped into the editor, stored in order until the first failure. */
export async function insertImageFiles(files: ArrayLike<File>, schema: Schema, docPath: string | null): Promise<ProseNode[]> {
  const nodes: ProseNode[] = [];
  for (const file of Array.from(files)) {
    if (!file.type.startsWith('image/')) continue;
    try {
      const node = createImageNode(schema, await saveAsset(file, docPath));
      if (node) nodes.push(node);
    } catch (error) {
      showToast(errorText(error), 'error');
      break;
    }
  }
  return nodes;
}

/** Image files dropped from outside, imported in order until the first failure. */
export async function importImagePaths(paths: string[], schema: Schema, docPath: string | null): Promise<ProseNode[]> {
  const images = paths.filter((path) => Object.hasOwn(IMAGE_TYPES, lowerExtension(path)));
  if (images.length === 0) return [];
  const folder = documentFolder(docPath);
  if (folder === null) {
    showToast(SAVE_FIRST_MESSAGE, 'error');
    return [];
  }
  const nodes: ProseNode[] = [];
  for (const src of images) {
    try {
      const answer = await invoke<string>('import_asset', { src, docDir: folder });
      const node = createImageNode(schema, answer);
      if (node) nodes.push(node);
    } catch (error) {
      showToast(errorText(error), 'error');
      break;
    }
  }
  return nodes;
}

/** Image files dropped at (x, y) in page pixels: imported and put in the active pane where they fell. */
export async function dropImages(paths: string[], x: number, y: number): Promise<void> {
  const pane = activePane();
  if (!pane || pane.sourceMode) return;
  const view = editorView(pane.editor);
  const nodes = await importImagePaths(paths, view.state.schema, pane.path);
  if (nodes.length === 0) return;
  const at = view.posAtCoords({ left: x, top: y })?.pos ?? view.state.selection.to;
  let tr = view.state.tr;
  let pos = at;
  for (const node of nodes) {
    tr = tr.insert(pos, node);
    pos += node.nodeSize;
  }
  view.dispatch(tr.scrollIntoView());
}

/** Asks for an image file and imports it; null when cancelled. */
export async function chooseAndImportImage(docPath: string | null): Promise<string | null> {
  const folder = documentFolder(docPath);
  if (folder === null) {
    showToast(SAVE_FIRST_MESSAGE, 'error');
    return null;
  }
  const chosen = await openDialog({
    multiple: false,
    directory: false,
    filters: [{ name: 'Images', extensions: Object.keys(IMAGE_TYPES) }],
  });
  const file = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!file) return null;
  return invoke<string>('import_asset', { src: file, docDir: folder });
}

/** The action `insert_image`. */
export async function insertImageAction(): Promise<void> {
  const pane = activePane();
  if (!pane) return;
  toggleSourceMode(pane, false);
  const src = await chooseAndImportImage(pane.path);
  if (!src) return;
  pane.editor.action((ctx) => {
    const view = ctx.get(editorViewCtx);
    const node = createImageNode(view.state.schema, src);
    if (!node) return;
    view.dispatch(view.state.tr.replaceSelectionWith(node).scrollIntoView());
    view.focus();
  });
}

/** What a pane's editor asks of the asset store. */
export const imageHooks: PaneHooks['images'] = {
  store: (pane, file) => uploadImageFile(file, pane.path),
  upload: (pane, files, schema) => insertImageFiles(files, schema, pane.path),
  resolveUrl: resolveImageUrl,
  revokeUrls: () => revokeImageUrls(),
};

/** Reads the stored remote-images switch. */
export function installImages(): void {
  remoteImagesOn = readRemoteImagesPref();
}

export const imageActions: ActionList = {
  insert_image: insertImageAction,
  remote_images: () => setRemoteImages(!remoteImagesOn),
};
