// Editor panes: the record of one pane, its text (front matter included), the
// dirty rule, titles, activation and the status-bar counts.
import type { Editor } from '@milkdown/kit/core';
import { editorViewCtx, serializerCtx } from '@milkdown/kit/core';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { Node as ProseNode, Schema } from '@milkdown/kit/prose/model';
import { setWindowTitle } from '../bridge';
import { createEditor, editorView, type EditorPlugins } from './editor';
import { hideMarkers } from './editing/editingExperience';
import { guardMiddleClickPaste } from './editing/paste';
import { refreshToolbar } from '../shell/toolbar';
import { joinFrontMatter, joinFrontMatterText, keptFrontMatter, splitFrontMatter, type KeptFrontMatter } from './markdown/frontMatter';
import { loadMarkdownReader } from './markdown/markdownTree';
import { blockSourceCtx } from './markdown/blockSource';
import { SplicedText } from '../splicedText';
import { prepareFirstPart, replaceDocument } from './large/largeDocuments';
import { prepareLoadInParts, type PreparedText } from './large/progressiveLoad';
import { FRONT_ATTR, docFront } from './frontMatterDoc';
import { statusCountsFor } from '../shell/status';
import type { LargeTextView } from './large/largeText';
import { showLargeText } from './large/largeTextLoading';
import type { SourceText, TextChange } from './sourceText';
import { createSourceText } from './sourceTextLoading';
import { documentCounts, BLOCK_SEPARATOR, LEAF_TEXT } from './documentCounts';
import { showError } from '../shell/toast';
import { fileNameOf } from '../shell/documentPath';

export const APP_NAME = 'vaxel';
export const DIRTY_MARK = '● ';
export const MAX_PANES = 2;
export const STATUS_DELAY_MS = 200;

export interface Pane {
  el: HTMLElement;
  editorEl: HTMLElement;
  /** Where source mode's text view goes (hidden outside source mode). */
  sourceEl: HTMLElement;
  /** Source mode's text view, made on the first entry into source mode. */
  source: SourceText | null;
  titleEl: HTMLElement;
  changeBar: HTMLElement;
  path: string | null;
  savedMarkdown: string;
  front: string | null;
  /** The front matter as the loaded text held it: written back as it stood while it is not edited. */
  frontKept?: KeptFrontMatter | null;
  frontEl: HTMLDetailsElement;
  dirty: boolean;
  sourceMode: boolean;
  knownMtime: number | null;
  /** An outside change waiting for Reload or Ignore: its mtime, null for a vanished file. */
  externalChange?: number | null;
  autosaveTimer?: ReturnType<typeof setTimeout>;
  editor: Editor;
  /** The editor document and front matter that `savedMarkdown` was taken from, while known. */
  savedDoc?: { doc: ProseNode; front: string | null } | null;
  /** The view of a text past what the rich view holds; while set, the pane is in source mode for good. */
  largeText?: LargeTextView;
}

/** What the document layer does when a pane's controls are used. */
export interface PaneEvents {
  /** After any edit: autosave and recovery-session saves are scheduled. */
  edited(pane: Pane): void;
  close(pane: Pane): Promise<void>;
  reload(pane: Pane): Promise<void>;
  ignore(pane: Pane): void;
  /** The dirty rule at a change report, when the document layer decides it (one rule everywhere). */
  isDirty?(pane: Pane): boolean;
  /** Makes the pane's text ready to read in steps, so the dirty rule then costs little. */
  readyText?(pane: Pane): Promise<void>;
}

let events: PaneEvents = { edited: () => {}, close: async () => {}, reload: async () => {}, ignore: () => {} };

export function setPaneEvents(next: PaneEvents): void {
  events = next;
}

/**
 * What the pane and document layers call in the features above them. main.ts
 * hands it over once, before the first pane is built; until then (in tests that
 * build panes alone) every hook does nothing.
 */
export interface PaneHooks {
  /** The plug-ins of other features in every pane's editor. */
  editorPlugins: EditorPlugins;
  outline: {
    setRoot(editorEl: HTMLElement | null): void;
    rebuild(): void;
    markActiveFile(path: string | null): void;
  };
  findBar: {
    retarget(previous: Pane | null): void;
    /** After the active pane's source text changed. */
    sourceInput(change: TextChange): void;
    /** After a pane switched between the rich view and source mode. */
    refresh(): void;
    /** Closes the bar (its query stays for F3). */
    close(): void;
  };
  images: {
    store(pane: Pane, file: File): Promise<string>;
    upload(pane: Pane, files: FileList, schema: Schema): Promise<ProseNode[]>;
    resolveUrl(src: string, docPath: string | null): Promise<string> | string;
    revokeUrls(pane: Pane): void;
  };
  applySpellcheckAttributes(pane: Pane): void;
  attachContextMenu(pane: Pane): void;
  followLink(pane: Pane, event: MouseEvent): void;
  session: {
    /** Writes the recovery session now. */
    save(): Promise<void>;
    /** Whether the pane's current document differs from its file (decided from the document, not the flag). */
    holdsUnsavedText(pane: Pane): boolean;
  };
}

const nothing = () => {};

/** Hooks that do nothing: a pane built without the features above it. */
export const NO_PANE_HOOKS: PaneHooks = {
  editorPlugins: { alerts: [], editing: [], math: [], search: [], spell: [], codeBlocks: async () => [] },
  outline: { setRoot: nothing, rebuild: nothing, markActiveFile: nothing },
  findBar: { retarget: nothing, sourceInput: nothing, refresh: nothing, close: nothing },
  images: { store: async () => '', upload: async () => [], resolveUrl: (src) => src, revokeUrls: nothing },
  applySpellcheckAttributes: nothing,
  attachContextMenu: nothing,
  followLink: nothing,
  session: { save: async () => {}, holdsUnsavedText: (pane) => pane.dirty },
};

let hooks = NO_PANE_HOOKS;

/** Given once by main.ts at start-up. */
export function setPaneHooks(next: PaneHooks): void {
  hooks = next;
}

/** The hooks main.ts gave. */
export function paneHooks(): PaneHooks {
  return hooks;
}

/** The panes in display order (at most two). */
export const panes: Pane[] = [];
let active: Pane | null = null;

export function activePane(): Pane | null {
  return active;
}

/** The file name of the pane's document, or "Untitled". */
export function documentTitle(pane: Pane): string {
  return pane.path === null ? 'Untitled' : fileNameOf(pane.path);
}

function serialize(pane: Pane): string {
  const view = editorView(pane.editor);
  return pane.editor.ctx.get(serializerCtx)(view.state.doc);
}

/** The full text of the document: what is saved and compared for dirtiness. */
export function paneText(pane: Pane): string {
  if (pane.largeText) return pane.largeText.text();
  if (pane.sourceMode) return sourceText(pane).value();
  return joinFrontMatter(pane.front, serialize(pane), pane.frontKept);
}

/** The text of one of the editor's documents as a version of the text written before it. */
function documentText(pane: Pane, doc: ProseNode): SplicedText {
  const source = pane.editor.ctx.get(blockSourceCtx);
  return source?.textOf ? source.textOf(doc) : SplicedText.whole(pane.editor.ctx.get(serializerCtx)(doc));
}

/**
 * `paneText` as a version of the text written before it: whether it changed,
 * and where, is then known without joining it into one string.
 */
export function paneSplicedText(pane: Pane): SplicedText {
  if (pane.largeText || pane.sourceMode) return SplicedText.whole(paneText(pane));
  return joinFrontMatterText(pane.front, documentText(pane, editorView(pane.editor).state.doc), pane.frontKept);
}

// The saved text of panes whose `savedMarkdown` is made when first read.
const savedTexts = new WeakMap<Pane, () => SplicedText>();
// The version last made of a `savedMarkdown` assigned as a string.
const assignedTexts = new WeakMap<Pane, { markdown: string; text: SplicedText }>();

/** `savedMarkdown` as a version: the dirty check compares it with the current text by what changed between them. */
export function savedText(pane: Pane): SplicedText {
  const lazy = savedTexts.get(pane);
  if (lazy) return lazy();
  const markdown = pane.savedMarkdown;
  const known = assignedTexts.get(pane);
  if (known && known.markdown === markdown) return known.text;
  const text = SplicedText.whole(markdown);
  assignedTexts.set(pane, { markdown, text });
  return text;
}

/** `savedMarkdown` made from `text` when first read; assigning it a string forgets `text` and the saved document. */
function defineSavedText(pane: Pane, text: () => SplicedText): void {
  let version: SplicedText | null = null;
  const lazy = () => (version ??= text());
  savedTexts.set(pane, lazy);
  Object.defineProperty(pane, 'savedMarkdown', {
    configurable: true,
    enumerable: true,
    get: () => lazy().toString(),
    set: (value: string) => {
      savedTexts.delete(pane);
      Object.defineProperty(pane, 'savedMarkdown', { configurable: true, enumerable: true, writable: true, value });
      pane.savedDoc = null;
    },
  });
}

/**
 * Marks the editor's current document as the saved state without serialising it
 * now: `savedMarkdown` is produced from it when first read. Opening a large file
 * then costs one parse, not a parse and a serialisation.
 */
export function markEditorSaved(pane: Pane): void {
  const doc = editorView(pane.editor).state.doc;
  const front = pane.front;
  const kept = pane.frontKept;
  pane.savedDoc = { doc, front };
  defineSavedText(pane, () => joinFrontMatterText(front, documentText(pane, doc), kept));
}

/** Marks `text`, just written, as the saved text (and nothing as the saved document: the caller sets it). */
export function markTextSaved(pane: Pane, text: SplicedText): void {
  defineSavedText(pane, () => text);
  pane.savedDoc = null;
}

/** The dirty rule for an editor change report; an unchanged document needs no serialisation. */
function dirtyAfterChange(pane: Pane, doc: ProseNode, markdown: () => string): boolean {
  const saved = pane.savedDoc;
  if (saved && saved.front === pane.front && saved.doc.eq(doc)) return false;
  return joinFrontMatter(pane.front, markdown(), pane.frontKept) !== pane.savedMarkdown;
}

/** The document without its front matter (export and print). */
export function exportMarkdown(pane: Pane): string {
  if (pane.largeText) return splitFrontMatter(pane.largeText.text()).body;
  if (pane.sourceMode) return splitFrontMatter(sourceText(pane).value()).body;
  return serialize(pane);
}

export function setFrontMatter(pane: Pane, front: string | null, open = false): void {
  pane.front = front;
  keepFrontInDocument(pane);
  showFrontMatter(pane, front, open);
}

/**
 * The editor's document carries the front matter too, out of the undo history,
 * so an undo of a whole-text change brings back the one it had before.
 */
function keepFrontInDocument(pane: Pane): void {
  const view = editorView(pane.editor);
  if (docFront(view.state.doc) !== pane.front) view.dispatch(view.state.tr.setDocAttribute(FRONT_ATTR, pane.front).setMeta('addToHistory', false));
}

/** The front-matter box shows `front`. */
function showFrontMatter(pane: Pane, front: string | null, open = false): void {
  pane.frontEl.hidden = front === null;
  const area = pane.frontEl.querySelector('textarea');
  if (area) area.value = front ?? '';
  if (open) pane.frontEl.open = true;
}

/**
 * What of loading `text` into a pane with the document `path` can be done
 * beforehand, in turns of the page (for a large document: its definitions).
 * Given to `setPaneMarkdown`, it spares that work in the task that shows the document.
 */
export async function preparePaneMarkdown(path: string | null, text: string, turn: () => Promise<void>): Promise<PreparedText | null> {
  if (isPlainTextPath(path)) return null;
  // A document opened in the first moments after start waits for its reader here.
  await loadMarkdownReader();
  return prepareLoadInParts(splitFrontMatter(text.replace(/\r\n?/g, '\n')).body, turn);
}

/**
 * Parses the first part of a prepared large document for this pane's editor,
 * ahead of `setPaneMarkdown`: the task that shows the document then only builds
 * and draws it.
 */
export function preparePaneFirstPart(pane: Pane, prepared: PreparedText | null): void {
  if (prepared) pane.editor.action(prepareFirstPart(prepared));
}

/** True for a file whose text is plain text, not Markdown (".txt"): it is shown and written as it stands. */
export function isPlainTextPath(path: string | null): boolean {
  return path !== null && /\.txt$/i.test(path);
}

/**
 * Loads a full text into the editor; a flush load starts a fresh history without
 * a change report. `rest` runs when the rest of a large document, loaded after
 * its first screens, is in.
 */
export function setPaneMarkdown(pane: Pane, text: string, flush = false, rest: () => void = () => {}, prepared: PreparedText | null = null): void {
  const normalized = text.replace(/\r\n?/g, '\n');
  const plain = isPlainTextPath(pane.path);
  const { front, body } = plain ? { front: null, body: normalized } : splitFrontMatter(normalized);
  pane.front = front;
  pane.frontKept = plain ? null : keptFrontMatter(normalized);
  pane.editor.action(
    replaceDocument(
      body,
      flush,
      plain,
      ({ before, after }) => {
        // The rest of a large document went in after the first screens showed: it was saved as loaded.
        if (pane.savedDoc?.doc === before) pane.savedDoc = { doc: after, front: pane.savedDoc.front };
        if (pane === active) {
          hooks.outline.rebuild();
          scheduleStatusCounts();
        }
        rest();
      },
      front,
      prepared,
    ),
  );
  // A fresh state's document starts without it.
  setFrontMatter(pane, front);
  pane.editor.action((ctx) => hideMarkers(ctx.get(editorViewCtx)));
  // A newly loaded document starts at its top, where its caret is, not at the
  // scroll position of the document it replaced.
  const scroller = pane.el.querySelector<HTMLElement>('.pane-scroller');
  if (flush && scroller) scroller.scrollTop = 0;
}

export function setDirty(pane: Pane, dirty: boolean): void {
  if (pane.dirty === dirty) return;
  pane.dirty = dirty;
  updateTitles();
}

/** Pane headers, the page title and the window title. */
export function updateTitles(): void {
  for (const pane of panes) pane.titleEl.textContent = (pane.dirty ? DIRTY_MARK : '') + documentTitle(pane);
  if (!active) return;
  const title = (active.dirty ? DIRTY_MARK : '') + documentTitle(active) + ' | ' + APP_NAME;
  if (document.title !== title) {
    document.title = title;
    setWindowTitle(title).catch(() => {});
  }
}

let statusTimer: ReturnType<typeof setTimeout> | undefined;

export function scheduleStatusCounts(): void {
  if (statusTimer !== undefined) clearTimeout(statusTimer);
  statusTimer = setTimeout(updateStatusCounts, STATUS_DELAY_MS);
}

/** Counts of the active pane's text and selection, now. */
export function updateStatusCounts(): void {
  statusTimer = undefined;
  const pane = active;
  if (!pane) return;
  if (pane.largeText) {
    // Asked again once the count ahead is done, rather than counting megabytes now.
    if (pane.largeText.countsPending()) return scheduleStatusCounts();
    const { words, characters, selected } = pane.largeText.counts();
    const el = document.getElementById('status-text');
    if (el) el.textContent = statusCountsFor(words, characters, selected);
    return;
  }
  if (pane.sourceMode) {
    // Counted per chunk of the view's text: a pause in typing recounts what changed, not the megabyte.
    const { words, characters, selected } = sourceText(pane).counts();
    const el = document.getElementById('status-text');
    if (el) el.textContent = statusCountsFor(words, characters, selected);
    return;
  }
  const { doc, selection } = editorView(pane.editor).state;
  const selected = selection.empty ? '' : doc.textBetween(selection.from, selection.to, BLOCK_SEPARATOR, LEAF_TEXT);
  const { words, characters } = documentCounts(doc);
  const el = document.getElementById('status-text');
  const text = statusCountsFor(words, characters, selected);
  if (el && el.textContent !== text) el.textContent = text;
}

/** Makes the pane the target of actions, the outline, the find bar and the status bar. */
export function activatePane(pane: Pane): void {
  if (active === pane) return;
  const previous = active;
  active = pane;
  for (const other of panes) other.el.classList.toggle('active', other === pane);
  pane.el.classList.add('active');
  hooks.outline.setRoot(pane.editorEl);
  hooks.outline.rebuild();
  hooks.outline.markActiveFile(pane.path);
  updateTitles();
  refreshToolbar();
  scheduleStatusCounts();
  hooks.findBar.retarget(previous);
}

/** Forgets the active pane (the document layer, when it removes that pane). */
export function clearActivePane(): void {
  active = null;
}

/** The pane's source text view; only asked for in source mode, which made it. */
export function sourceText(pane: Pane): SourceText {
  if (!pane.source) throw new Error('the pane has no source view');
  return pane.source;
}

/** The pane's source text view, made now if it is the first entry into source mode (its module is loaded). */
export function ensureSourceText(pane: Pane): SourceText {
  pane.source ??= createSourceText(pane.sourceEl, {
    input: (change) => {
      setDirty(pane, !sourceText(pane).equals(pane.savedMarkdown));
      if (pane === active) {
        hooks.findBar.sourceInput(change);
        scheduleStatusCounts();
      }
      events.edited(pane);
    },
    selection: scheduleStatusCounts,
  });
  return pane.source;
}

export function focusPane(pane: Pane): void {
  if (pane.largeText) pane.largeText.focus();
  else if (pane.sourceMode) sourceText(pane).focus();
  else editorView(pane.editor).focus();
  activatePane(pane);
}

/** Shows a text too large for the rich view in a view of its own, in source mode until another document is loaded. */
export function showLargeTextInPane(pane: Pane, text: string): void {
  showLargeText(pane, text, {
    changed: () => {
      setDirty(pane, pane.largeText?.isDirty() ?? false);
      if (pane === active) scheduleStatusCounts();
      events.edited(pane);
    },
    selectionChanged: () => {
      if (pane === active) scheduleStatusCounts();
    },
  });
  pane.sourceMode = true;
  pane.editorEl.hidden = true;
  pane.sourceEl.hidden = true;
  pane.frontEl.hidden = true;
}

function part<T extends Element>(root: Element, selector: string): T {
  const el = root.querySelector<T>(selector);
  if (!el) throw new Error(`pane template lacks ${selector}`);
  return el;
}

/** Builds a pane and its editor; the caller places it and adds it to the list. */
export async function createPane(): Promise<Pane> {
  const template = document.getElementById('pane-template') as HTMLTemplateElement | null;
  const first = template?.content.firstElementChild;
  if (!first) throw new Error('the page has no pane template');
  const el = first.cloneNode(true) as HTMLElement;
  const pane = {
    el,
    editorEl: part<HTMLElement>(el, '.pane-editor'),
    sourceEl: part<HTMLElement>(el, '.pane-source'),
    source: null,
    titleEl: part<HTMLElement>(el, '.pane-title'),
    changeBar: part<HTMLElement>(el, '.external-change'),
    path: null,
    savedMarkdown: '',
    front: null,
    frontEl: part<HTMLDetailsElement>(el, '.pane-frontmatter'),
    dirty: false,
    sourceMode: false,
    knownMtime: null,
  } as unknown as Pane;

  pane.editor = await createEditor({
    root: pane.editorEl,
    onChange: (doc, markdown) => {
      if (pane === active) {
        hooks.outline.rebuild();
        scheduleStatusCounts();
      }
      // Autosave follows the dirty flag, so it is told of the edit once the flag is decided.
      const decide = () => {
        // A pane closed meanwhile (its file trashed, say) schedules nothing more.
        if (!panes.includes(pane)) return;
        setDirty(pane, events.isDirty ? events.isDirty(pane) : dirtyAfterChange(pane, doc, markdown));
        events.edited(pane);
      };
      // Megabytes of text are written a step per turn first: at once, a frame after each pause in typing held them all.
      if (events.readyText) void events.readyText(pane).then(decide, decide);
      else decide();
    },
    onUpload: (file) => hooks.images.store(pane, file),
    uploadImages: (files, schema) => hooks.images.upload(pane, files, schema),
    resolveImageUrl: (src) => hooks.images.resolveUrl(src, pane.path),
    plugins: hooks.editorPlugins,
    onFrontMatter: (front) => {
      if (front === pane.front || pane.sourceMode) return;
      pane.front = front;
      showFrontMatter(pane, front);
      setDirty(pane, paneText(pane) !== pane.savedMarkdown);
      events.edited(pane);
    },
  });
  hooks.attachContextMenu(pane);
  wirePaneHooks(pane);
  hooks.applySpellcheckAttributes(pane);
  return pane;
}

/** Input fields, textareas and source mode's text: where the web view's own editing menu belongs. */
function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && !!target.closest('input, textarea, .pane-source');
}

function wirePaneHooks(pane: Pane): void {
  const { el, editorEl } = pane;
  editorEl.addEventListener('click', (event) => {
    if ((event.ctrlKey || event.metaKey) && (event.target as Element).closest('a')) hooks.followLink(pane, event);
  });
  // Capture phase: the platform's own middle-button paste must be stopped before the editor sees it.
  for (const type of ['mousedown', 'mouseup', 'auxclick', 'paste', 'beforeinput']) {
    editorEl.addEventListener(type, (event) => guardMiddleClickPaste(pane.editorEl, event), true);
  }
  editorEl.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) event.preventDefault();
  });
  el.addEventListener('pointerdown', () => activatePane(pane), true);
  el.addEventListener('focusin', () => activatePane(pane));
  // WebKit sometimes leaves a stale caret after a click; re-adding the same range repaints it.
  editorEl.addEventListener('pointerup', (event) => {
    if (isTextField(event.target)) return;
    requestAnimationFrame(() => {
      const selection = document.getSelection();
      if (!selection || selection.rangeCount === 0 || !selection.anchorNode) return;
      if (!editorEl.contains(selection.anchorNode)) return;
      const range = selection.getRangeAt(0);
      selection.removeRange(range);
      selection.addRange(range);
    });
  });
  part<HTMLElement>(el, '.pane-scroller').addEventListener('click', (event) => {
    if (pane.sourceMode) return;
    const target = event.target as Node;
    const content = editorEl.querySelector('.ProseMirror');
    if ((content && content.contains(target)) || pane.frontEl.contains(target)) return;
    if (!document.getSelection()?.isCollapsed) return;
    const view = editorView(pane.editor);
    view.focus();
    view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)).scrollIntoView());
  });
  part<HTMLElement>(el, '.pane-close').addEventListener('click', () => {
    events.close(pane).catch(showError);
  });
  part<HTMLElement>(el, '.external-change-reload').addEventListener('click', () => {
    events.reload(pane).catch(showError);
  });
  part<HTMLElement>(el, '.external-change-ignore').addEventListener('click', () => events.ignore(pane));
  const frontArea = part<HTMLTextAreaElement>(pane.frontEl, 'textarea');
  frontArea.addEventListener('input', () => {
    pane.front = frontArea.value;
    keepFrontInDocument(pane);
    setDirty(pane, paneText(pane) !== pane.savedMarkdown);
    events.edited(pane);
  });
  part<HTMLElement>(pane.frontEl, '.pane-frontmatter-remove').addEventListener('click', () => {
    setFrontMatter(pane, null);
    setDirty(pane, paneText(pane) !== pane.savedMarkdown);
    events.edited(pane);
  });
}

/** Page-wide listeners of the panes: status counts on selection changes, no web-view context menu outside text fields. */
export function installPageListeners(): void {
  document.addEventListener('selectionchange', scheduleStatusCounts);
  document.addEventListener('contextmenu', (event) => {
    if (!isTextField(event.target)) event.preventDefault();
  });
}
