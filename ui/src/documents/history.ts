// Version history: the dialog that lists a document's saved versions, previews
// one in a frame that can run no script, shows its source and restores it into
// the editor as one change that Ctrl+Z takes back.
import { closeHistory } from '@milkdown/kit/prose/history';
import { invoke } from '../bridge';
import { editorView } from '../editor/editor';
import { splitFrontMatter } from '../editor/markdown/frontMatter';
import { activePane, focusPane, paneText, setDirty, setPaneMarkdown, type Pane } from '../editor/pane';
import type { ActionList } from '../shell/actions';
import { toggleSourceMode } from '../editor/sourceMode';
import { documentFolder, documentStem } from '../shell/documentPath';
import { PREVIEW_SANDBOX, setPreviewContent } from '../shell/previewFrame';
import { scheduleAutosave, scheduleSessionSave } from './documents';
import { addVersion } from './versionAdd';
import '../../styles/documents.css';

export interface SnapshotInfo {
  id: number;
  size: number;
}

export const NO_HISTORY_MESSAGE = 'Save the document first to have a history';
export const SELECT_VERSION_TEXT = 'Select a version to preview it.';
export const NO_VERSIONS_TEXT = 'No saved versions yet: a copy is kept when the file is saved.';

/** "1023 B", "1.5 KB", "1024.0 KB". */
export function formatSnapshotSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  return `${(bytes / 1024).toFixed(1)} KB`;
}

/** A plain reading style for the preview; the preview's frame loads nothing else. */
const PREVIEW_CSS =
  'body{font-family:"Open Sans",sans-serif;font-size:15px;line-height:1.6;color:#24292e;background:#fff;' +
  'max-width:760px;margin:16px auto;padding:0 16px}pre,code{font-family:monospace;background:#f3f4f4;border-radius:3px}' +
  'pre{padding:8px;overflow:auto}table{border-collapse:collapse}td,th{border:1px solid #d8dce0;padding:4px 8px}' +
  'img{max-width:100%}blockquote{margin:0;padding-left:12px;border-left:3px solid #d8dce0;color:#6a737d}';

/** The version's body as a standalone HTML document, rendered as an HTML export of that file would be. */
export function renderPreview(markdown: string, path: string): Promise<string> {
  return invoke<string>('render_html', {
    markdown,
    baseDir: documentFolder(path),
    title: documentStem(path),
    css: PREVIEW_CSS,
    diagrams: {},
    formulas: {},
    highlights: {},
  });
}

interface DialogParts {
  dialog: HTMLDialogElement;
  list: HTMLElement;
  preview: HTMLIFrameElement;
  source: HTMLTextAreaElement;
  status: HTMLElement;
  toggle: HTMLButtonElement;
  close: HTMLButtonElement;
  restore: HTMLButtonElement;
}

function parts(): DialogParts {
  const get = <T extends HTMLElement>(id: string) => {
    const el = document.getElementById(id);
    if (!el) throw new Error(`the page has no #${id}`);
    return el as T;
  };
  return {
    dialog: get<HTMLDialogElement>('history-dialog'),
    list: get('history-list'),
    preview: get<HTMLIFrameElement>('history-preview'),
    source: get<HTMLTextAreaElement>('history-source'),
    status: get('history-status'),
    toggle: get<HTMLButtonElement>('history-source-toggle'),
    close: get<HTMLButtonElement>('history-close'),
    restore: get<HTMLButtonElement>('history-restore'),
  };
}

/**
 * The preview frame may show text from any file the user ever saved: it is
 * kept sandboxed with no permission at all, whatever the markup says.
 */
function lockPreview(preview: HTMLIFrameElement): void {
  preview.setAttribute('sandbox', PREVIEW_SANDBOX);
  preview.removeAttribute('src');
}

function showSource(p: DialogParts, source: boolean): void {
  p.source.hidden = !source;
  p.preview.hidden = source;
  p.toggle.textContent = source ? 'Show preview' : 'Show source';
}

/** The version list: one button per snapshot, newest first. */
function fillList(p: DialogParts, snapshots: SnapshotInfo[], choose: (button: HTMLButtonElement, id: number) => void): void {
  p.list.replaceChildren();
  for (const snapshot of snapshots) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `${new Date(snapshot.id).toLocaleString()} (${formatSnapshotSize(snapshot.size)})`;
    button.addEventListener('click', () => choose(button, snapshot.id));
    item.append(button);
    p.list.append(item);
  }
}

/** Opens the history of `path`; `restore` receives the chosen version's text. */
export async function historyDialog(path: string, restore: (text: string) => void): Promise<void> {
  const snapshots = await invoke<SnapshotInfo[]>('history_list', { path });
  const p = parts();
  lockPreview(p.preview);
  p.preview.srcdoc = '';
  p.source.value = '';
  showSource(p, false);
  p.toggle.disabled = true;
  p.restore.disabled = true;
  p.status.textContent = snapshots.length > 0 ? SELECT_VERSION_TEXT : NO_VERSIONS_TEXT;
  let selected: string | null = null;
  let request = 0;

  fillList(p, snapshots, (button, id) => {
    for (const other of p.list.querySelectorAll('button')) other.removeAttribute('aria-current');
    button.setAttribute('aria-current', 'true');
    const mine = ++request;
    void (async () => {
      try {
        const text = await invoke<string>('history_read', { path, id });
        const html = await renderPreview(splitFrontMatter(text).body, path);
        if (mine !== request) return;
        selected = text;
        p.source.value = text;
        setPreviewContent(p.preview, html);
        p.status.textContent = '';
        p.restore.disabled = false;
        p.toggle.disabled = false;
      } catch (error) {
        if (mine === request) p.status.textContent = String(error);
      }
    })();
  });

  p.toggle.onclick = () => showSource(p, p.source.hidden);
  p.close.onclick = () => p.dialog.close();
  p.restore.onclick = () => {
    if (selected === null) return;
    const text = selected;
    p.dialog.close();
    restore(text);
  };
  p.dialog.showModal();
}

/** Puts a version's text into the pane as one undoable change; the file changes only when saved. */
export function restoreVersion(pane: Pane, path: string, text: string): void {
  void addVersion(path, paneText(pane), true);
  toggleSourceMode(pane, false);
  const view = editorView(pane.editor);
  // Typing just before the restore must stay its own undo step.
  view.dispatch(closeHistory(view.state.tr));
  setPaneMarkdown(pane, text);
  setDirty(pane, paneText(pane) !== pane.savedMarkdown);
  scheduleAutosave(pane);
  scheduleSessionSave();
  focusPane(pane);
}

/** The action `history`. */
export async function showHistory(): Promise<void> {
  const pane = activePane();
  if (!pane) return;
  const path = pane.path;
  if (path === null) throw NO_HISTORY_MESSAGE;
  await historyDialog(path, (text) => restoreVersion(pane, path, text));
}

export const historyActions: ActionList = { history: showHistory };
