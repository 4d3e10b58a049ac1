// The document layer: puts documents into the one or two panes and takes them
// out, saves them (explicitly and by autosave), watches their files for outside
// changes and manages the second pane.
import { TextSelection } from '@milkdown/kit/prose/state';
import { editorViewCtx } from '@milkdown/kit/core';
import { commandsCtx } from '@milkdown/kit/core';
import { insertTableCommand } from '@milkdown/kit/preset/gfm';
import { TEXT_ANSWER_OPTIONS, invoke, invokeText, openDialog, saveDialog } from '../bridge';
import { askDiscard, chooseOverlay } from '../shell/dialogs';
import { checkEditorPreset, editorView } from '../editor/editor';
import { toggleSourceMode } from '../editor/sourceMode';
import { refreshToolbar } from '../shell/toolbar';
import type { ActionList } from '../shell/actions';
import type { DocumentSteps } from '../shell/shell';
import {
  activatePane,
  activePane,
  clearActivePane,
  createPane,
  documentTitle,
  focusPane,
  installPageListeners,
  markEditorSaved,
  markTextSaved,
  showLargeTextInPane,
  MAX_PANES,
  paneHooks,
  panes,
  setPaneEvents,
  setDirty,
  setPaneMarkdown,
  updateStatusCounts,
  preparePaneMarkdown,
  preparePaneFirstPart,
  updateTitles,
  type Pane,
} from '../editor/pane';
import type { PreparedText } from '../editor/large/progressiveLoad';
import { readAutosavePref, writePref } from '../shell/storage';
import { paneIsDirty, paneSplicedTextNow, readyPaneText, refreshDirty, warmSerialisation } from './dirtiness';
import { nextTask, pageTurns } from '../slicedText';
import { addVersion } from './versionAdd';
import { oneAtATime, type OneAtATime } from '../shell/oneAtATime';
import { fileStamp, richViewRefusal, sameStamp, sizeFits, sourceOnlyNotice, type FileStamp, type WrittenFile } from './fileStamp';
import { withLineEndsOf } from './lineEnds';
import { splicedTextChange } from './textSplice';
import { SplicedText } from '../splicedText';
import { prepareLargeText } from '../editor/large/largeTextLoading';
import { errorText, showError, showToast } from '../shell/toast';
import { textFontsLoaded } from '../shell/fonts';

export const AUTOSAVE_DELAY_MS = 2000;
export const SESSION_SAVE_DELAY_MS = 1000;
export const CHANGE_POLL_MS = 2000;
export const MARKDOWN_FILTER = { name: 'Markdown', extensions: ['md', 'markdown', 'txt'] };

let autosaveOn = true;
let sessionTimer: ReturnType<typeof setTimeout> | undefined;

/** Per pane: the whole stamp that goes with `knownMtime` (the watch compares all of it). */
const knownStamps = new WeakMap<Pane, FileStamp | null>();
/** Per pane: the file's text as last read or written, line ends and all. */
const diskTexts = new WeakMap<Pane, SplicedText>();
/** Per pane: the full stamp of the outside change reported in `externalChange`. */
const reportedStamps = new WeakMap<Pane, FileStamp | null>();
/** The native side's refusal of a file change made against another text than the one it holds for the file. */
export const FILE_OUT_OF_STEP = 'changes do not fit the text held for the file';

/** Per pane: the text the native side holds as last written to the pane's file from changes, and its version. */
const heldWrites = new WeakMap<Pane, { path: string; text: SplicedText; version: number }>();
/** Per pane: counts documents loaded, so a save that finishes late knows the pane moved on. */
const loads = new WeakMap<Pane, number>();
/** Per pane: its saves and autosaves, run one after another. */
const queues = new WeakMap<Pane, OneAtATime>();
/** Per pane: saves under way, and a counter bumped whenever its known stamp may change. */
const savesRunning = new WeakMap<Pane, number>();
const watchEpochs = new WeakMap<Pane, number>();

/** Runs `job` after the pane's earlier saves: two writes of one pane never overlap or finish out of order. */
function queued<T>(pane: Pane, job: () => Promise<T>): Promise<T> {
  let queue = queues.get(pane);
  if (!queue) queues.set(pane, (queue = oneAtATime()));
  return queue(job);
}

function bumpWatch(pane: Pane): void {
  watchEpochs.set(pane, (watchEpochs.get(pane) ?? 0) + 1);
}

function knownStamp(pane: Pane): FileStamp | null {
  return pane.knownMtime === null ? null : (knownStamps.get(pane) ?? { mtime: pane.knownMtime, size: -1 });
}

function setKnownStamp(pane: Pane, stamp: FileStamp | null): void {
  pane.knownMtime = stamp ? stamp.mtime : null;
  knownStamps.set(pane, stamp);
  bumpWatch(pane);
}

/**
 * True when a file whose stamp moved still holds the text the pane last read or
 * wrote: a touch, a change of owner or permissions, the same text written again,
 * a write that landed while the file was being read. A file of another size than
 * that text has changed; only one of the same size is read.
 */
async function sameTextOnDisk(pane: Pane, stamp: FileStamp | null): Promise<boolean> {
  const known = diskTexts.get(pane);
  if (pane.path === null || known === undefined || !sizeFits(stamp, known.toString())) return false;
  try {
    return (await invoke<string>('read_text_file', { path: pane.path })) === known.toString();
  } catch {
    return false;
  }
}

/** Reads the stored autosave switch (start-up). */
export function readAutosaveSwitch(): void {
  autosaveOn = readAutosavePref();
}

export function autosaveEnabled(): boolean {
  return autosaveOn;
}

function panesElement(): HTMLElement {
  const el = document.getElementById('panes');
  if (!el) throw new Error('the page has no #panes element');
  return el;
}

let paneResizerEl: HTMLElement | null = null;

/** The resizer that stands between two panes (created once at start-up, kept while detached). */
export function setPaneResizerElement(el: HTMLElement): void {
  paneResizerEl = el;
}

function resizer(): HTMLElement | null {
  return paneResizerEl;
}

/** Names of the performance measures of opening a document, for the benchmarks: the read, what is prepared in turns, the load. */
export const READ_MEASURE = 'vaxel-open-read';
export const PREPARE_MEASURE = 'vaxel-open-prepare';
export const LOAD_MEASURE = 'vaxel-open-load';

/**
 * Puts a document into a pane and resets the pane's document state. `disk` is
 * the file's text when it differs from `text` (a recovered document).
 */
export function loadIntoPane(pane: Pane, path: string | null, text: string, disk = text, prepared: PreparedText | null = null): void {
  const started = performance.now();
  // Text the user just let go of must not outlive this moment in the session.
  const dropsUnsavedText = pane.dirty || paneHooks().session.holdsUnsavedText(pane);
  pane.largeText?.destroy();
  toggleSourceMode(pane, false);
  paneHooks().images.revokeUrls(pane);
  loads.set(pane, (loads.get(pane) ?? 0) + 1);
  const previousPath = pane.path;
  pane.path = path;
  setKnownStamp(pane, null);
  diskTexts.set(pane, SplicedText.whole(disk));
  hideChangeBar(pane);
  const refusal = richViewRefusal(text);
  if (refusal) {
    setPaneMarkdown(pane, '', true);
    showLargeTextInPane(pane, text);
    pane.savedDoc = null;
    pane.savedMarkdown = text;
    showToast(sourceOnlyNotice(documentTitle(pane), refusal));
  } else {
    // Serialised once soon after it shows; a large document loaded in parts, once its rest is in.
    setPaneMarkdown(pane, text, true, () => warmSerialisation(pane), prepared);
    markEditorSaved(pane);
    warmSerialisation(pane);
  }
  pane.dirty = false;
  updateTitles();
  if (pane === activePane()) {
    // A search of the document before means nothing in this one.
    if (path !== previousPath) paneHooks().findBar.close();
    paneHooks().outline.rebuild();
    paneHooks().outline.markActiveFile(path);
    refreshToolbar();
  }
  if (dropsUnsavedText) flushSessionSave();
  else scheduleSessionSave();
  performance.measure(LOAD_MEASURE, { start: started });
}

/** True when the pane's document may be replaced or dropped (autosave flushed first). */
export async function confirmDiscard(pane: Pane): Promise<boolean> {
  await runAutosave(pane);
  if (!refreshDirty(pane)) return true;
  return askDiscard(`${documentTitle(pane)} has unsaved changes. Discard them?`);
}

/**
 * Parses a prepared large document's first part for `pane` in a task of its
 * own: its parse and the building and drawing of the first screen, in one
 * task, held the page for a fifth of a second.
 */
export async function prepareFirstScreen(pane: Pane, prepared: PreparedText | null): Promise<void> {
  if (!prepared) return;
  await nextTask();
  preparePaneFirstPart(pane, prepared);
  await nextTask();
}

/** Opens a file, in the active pane or the other one. */
export async function openPath(path: string, other: boolean): Promise<void> {
  const showing = panes.find((pane) => pane.path === path);
  if (showing) {
    focusPane(showing);
    return;
  }
  const reading = performance.now();
  const { text, stamp } = await readForEditor(path);
  performance.measure(READ_MEASURE, { start: reading });
  // A text for the large-text view is split into lines before it is shown, a slice at a time;
  // a large document's definitions are collected so.
  const refused = richViewRefusal(text);
  if (refused) await prepareLargeText(text);
  const preparing = performance.now();
  const prepared = refused ? null : await preparePaneMarkdown(path, text, pageTurns());
  performance.measure(PREPARE_MEASURE, { start: preparing });
  // Documents are laid out once, with their final fonts.
  await textFontsLoaded();
  let target = activePane();
  let added = false;
  if (other && panes.length === 1) {
    target = await addPane();
    added = true;
  } else if (other && panes.length === 2) {
    target = panes.find((pane) => pane !== activePane()) ?? target;
  }
  if (!target) return;
  await prepareFirstScreen(target, prepared);
  if (!added && !(await confirmDiscard(target))) return;
  loadIntoPane(target, path, text, text, prepared);
  await knowStampOfRead(target, stamp);
  focusPane(target);
  scheduleSessionSave();
}

export async function openDocumentDialog(): Promise<void> {
  const chosen = await openDialog({ multiple: false, directory: false, filters: [MARKDOWN_FILTER] });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path) await openPath(path, false);
}

export async function newDocument(): Promise<void> {
  const pane = activePane();
  if (pane && (await confirmDiscard(pane))) loadIntoPane(pane, null, '');
}

/** Files from this size on are read as bytes over the byte channel (see TEXT_ANSWER_OPTIONS). */
const BYTE_READ_MIN_BYTES = 4 * 1024 * 1024;

/** A file's text, and its stamp from before the read (undefined when that look-up failed). */
export interface ReadText {
  text: string;
  stamp: FileStamp | null | undefined;
}

/**
 * Reads a file for a pane (a text the rich view cannot hold opens in source mode).
 * The stamp is taken first, so it describes the file no later than the read: a
 * write by another program during the read then shows as a change, never as the
 * state the pane knows.
 */
export async function readForEditor(path: string): Promise<ReadText> {
  const stamp = await fileStamp(path).catch(() => undefined);
  const text = await invoke<string>('read_text_file', { path }, stamp && stamp.size >= BYTE_READ_MIN_BYTES ? TEXT_ANSWER_OPTIONS : undefined);
  return { text, stamp };
}

/** After a load of a file read by `readForEditor`: its stamp from before the read is the one known. */
export async function knowStampOfRead(pane: Pane, stamp: FileStamp | null | undefined): Promise<void> {
  // Without one (the look-up failed, or the file appeared during the read) the file's stamp now will do.
  if (!stamp || pane.path === null) return refreshKnownMtime(pane);
  knowStamp(pane, stamp);
}

/** Saves a pane (asking for a path when it has none, or for save as); true when written. */
export async function savePane(pane: Pane, saveAs = false): Promise<boolean> {
  let path = pane.path;
  if (path === null || saveAs) {
    path = await saveDialog({ defaultPath: pane.path ?? 'untitled.md', filters: [MARKDOWN_FILTER] });
    if (!path) return false;
  }
  const target = path;
  return queued(pane, async () => {
    if (target === pane.path && !(await mayOverwrite(pane))) return false;
    return writePane(pane, target);
  });
}

export const OVERWRITE_LABEL = 'Overwrite';
export const RELOAD_LABEL = 'Reload';

/** The question before a save replaces what another program wrote. */
export function overwriteQuestion(title: string): string {
  return `${title} was changed outside vaxel. Overwrite it with your version, or reload it and discard your changes?`;
}

/**
 * Before a save over the pane's own file: when another program changed the file
 * since it was read or written here, the change is shown and the user chooses
 * to overwrite it, reload it (dropping the pane's changes) or cancel. A file
 * that vanished is simply written again.
 */
async function mayOverwrite(pane: Pane): Promise<boolean> {
  if (pane.path === null || pane.knownMtime === null) return true;
  let stamp: FileStamp | null;
  try {
    stamp = await fileStamp(pane.path);
  } catch {
    return true; // the write reports what is wrong with the file
  }
  if (stamp === null || sameStamp(stamp, knownStamp(pane))) return true;
  if (await sameTextOnDisk(pane, stamp)) {
    setKnownStamp(pane, stamp);
    return true;
  }
  showChangeBar(pane, stamp);
  const choice = await chooseOverlay(overwriteQuestion(documentTitle(pane)), [
    { label: RELOAD_LABEL, value: 'reload' as const },
    { label: OVERWRITE_LABEL, value: 'overwrite' as const, danger: true },
  ]);
  if (choice === 'reload') await reloadPane(pane);
  return choice === 'overwrite';
}

/**
 * Writes the pane's text to `path` (within the pane's save queue). The pane is
 * marked clean only when its text still equals what was written: typing during
 * a slow write keeps it dirty and schedules the next autosave.
 */
async function writePane(pane: Pane, path: string): Promise<boolean> {
  const load = loads.get(pane);
  const doc = pane.sourceMode ? null : editorView(pane.editor).state.doc;
  const front = pane.front;
  const large = pane.largeText;
  const version = large?.version();
  const text = paneSplicedTextNow(pane);
  const bytes = withDiskLineEnds(text, diskTexts.get(pane));
  savesRunning.set(pane, (savesRunning.get(pane) ?? 0) + 1);
  bumpWatch(pane);
  try {
    const stamp = await writeFileText(pane, path, bytes);
    // Reloaded meanwhile: the pane shows what was read, not what was written.
    if (loads.get(pane) !== load) return true;
    pane.path = path;
    diskTexts.set(pane, bytes);
    // The stamp the write itself answered, not one looked up after it: a change by
    // another program right after the write is then seen as one.
    knowStamp(pane, stamp);
    void addVersion(path, bytes);
    markTextSaved(pane, text);
    pane.savedDoc = doc ? { doc, front } : null;
    if (large && pane.largeText === large) large.markSaved(version);
    const stillDirty = refreshDirty(pane);
    scheduleSessionSave();
    updateTitles();
    if (pane === activePane()) paneHooks().outline.markActiveFile(path);
    if (stillDirty) scheduleAutosave(pane);
    return true;
  } finally {
    savesRunning.set(pane, (savesRunning.get(pane) ?? 1) - 1);
    bumpWatch(pane);
  }
}

/**
 * Writes `bytes` to the file, sending only what changed since the text last
 * written to it from this pane when the native side still holds that text
 * (autosave writes megabytes after every pause in typing otherwise).
 */
async function writeFileText(pane: Pane, path: string, bytes: SplicedText): Promise<FileStamp> {
  const held = heldWrites.get(pane);
  heldWrites.delete(pane);
  let written: WrittenFile | null = null;
  if (held && held.path === path) {
    const { at, remove, insert } = splicedTextChange(held.text, bytes);
    try {
      written = await invokeText<WrittenFile>('write_text_file_changes', { path, base: held.version, length: held.text.length, at, remove }, 'text', insert);
    } catch (error) {
      // Anything but a change that no longer fits is the write's own failure.
      if (!String(error).includes(FILE_OUT_OF_STEP)) throw error;
    }
  }
  written ??= await invokeText<WrittenFile>('write_text_file_changes', { path }, 'text', bytes.toString());
  heldWrites.set(pane, { path, text: bytes, version: written.version });
  return written.stamp;
}

/** The text to write, with the line ends of the file's text (`disk`); the text itself while the file has line feeds only. */
function withDiskLineEnds(text: SplicedText, disk: SplicedText | undefined): SplicedText {
  return disk?.mayHoldCarriageReturn() ? SplicedText.whole(withLineEndsOf(text.toString(), disk.toString())) : text;
}

function cancelAutosave(pane: Pane): void {
  if (pane.autosaveTimer !== undefined) clearTimeout(pane.autosaveTimer);
  pane.autosaveTimer = undefined;
}

/** The autosave of one pane, now (after any save of it under way). Failures become a notice; the pane stays dirty. */
export async function runAutosave(pane: Pane): Promise<void> {
  cancelAutosave(pane);
  await queued(pane, async () => {
    if (!autosaveOn || pane.path === null || !pane.changeBar.hidden) return;
    if (!refreshDirty(pane)) return;
    try {
      const stamp = await fileStamp(pane.path);
      if (!sameStamp(stamp, knownStamp(pane))) {
        if (!(await sameTextOnDisk(pane, stamp))) {
          await checkFileChange(pane);
          return;
        }
        setKnownStamp(pane, stamp);
      }
      await writePane(pane, pane.path);
    } catch (error) {
      showToast(`Autosave failed: ${errorText(error)}`, 'error');
    }
  });
}

export function scheduleAutosave(pane: Pane): void {
  cancelAutosave(pane);
  if (!autosaveOn || !pane.dirty || pane.path === null) return;
  pane.autosaveTimer = setTimeout(() => {
    pane.autosaveTimer = undefined;
    void runAutosave(pane);
  }, AUTOSAVE_DELAY_MS);
}

export function setAutosave(on: boolean): void {
  autosaveOn = on;
  showToast(`Autosave ${on ? 'on' : 'off'}`);
  writePref('autosave', on ? 'true' : 'false');
  for (const pane of panes) scheduleAutosave(pane);
}

// ---- outside changes ------------------------------------------------------

export function hideChangeBar(pane: Pane): void {
  pane.changeBar.hidden = true;
  delete pane.externalChange;
  reportedStamps.delete(pane);
}

export async function refreshKnownMtime(pane: Pane): Promise<void> {
  hideChangeBar(pane);
  bumpWatch(pane);
  setKnownStamp(pane, pane.path === null ? null : await fileStamp(pane.path));
}

/** The pane's file is known to be as `stamp` describes: the watch compares with it from now on. */
function knowStamp(pane: Pane, stamp: FileStamp): void {
  hideChangeBar(pane);
  setKnownStamp(pane, stamp);
}

export async function checkFileChange(pane: Pane): Promise<void> {
  if (pane.path === null || pane.knownMtime === null) return;
  // The program's own writes are never outside changes: while one runs, or when
  // one started or ended during the look-up, the answer says nothing.
  if ((savesRunning.get(pane) ?? 0) > 0) return;
  const epoch = watchEpochs.get(pane);
  let stamp: FileStamp | null;
  try {
    stamp = await fileStamp(pane.path);
  } catch {
    return;
  }
  if ((savesRunning.get(pane) ?? 0) > 0 || watchEpochs.get(pane) !== epoch || pane.knownMtime === null) return;
  if (sameStamp(stamp, knownStamp(pane))) return;
  if (reportedStamps.has(pane) && sameStamp(stamp, reportedStamps.get(pane))) return;
  if (await sameTextOnDisk(pane, stamp)) {
    if ((savesRunning.get(pane) ?? 0) === 0 && watchEpochs.get(pane) === epoch) setKnownStamp(pane, stamp);
    return;
  }
  if ((savesRunning.get(pane) ?? 0) > 0 || watchEpochs.get(pane) !== epoch || pane.knownMtime === null) return;
  showChangeBar(pane, stamp);
}

/** Shows the pane's bar for an outside change of its file (null: the file vanished). */
function showChangeBar(pane: Pane, stamp: FileStamp | null): void {
  pane.externalChange = stamp ? stamp.mtime : null;
  reportedStamps.set(pane, stamp);
  const title = documentTitle(pane);
  const text =
    stamp === null
      ? `${title} was deleted or moved outside vaxel.`
      : `${title} was changed outside vaxel.` + (paneIsDirty(pane) ? ' Reloading discards your unsaved changes.' : '');
  const textEl = pane.changeBar.querySelector('.external-change-text');
  if (textEl) textEl.textContent = text;
  const reload = pane.changeBar.querySelector<HTMLElement>('.external-change-reload');
  if (reload) reload.hidden = stamp === null;
  pane.changeBar.hidden = false;
}

export function pollChanges(): void {
  for (const pane of [...panes]) void checkFileChange(pane);
}

let pollTimer: ReturnType<typeof setInterval> | undefined;

/** Checks on window focus and every 2 s while the page has focus. */
export function startChangePoll(onWindowFocus: (handler: (focused: boolean) => void) => void): void {
  onWindowFocus((focused) => {
    if (focused) pollChanges();
  });
  if (pollTimer === undefined) {
    pollTimer = setInterval(() => {
      if (document.hasFocus()) pollChanges();
    }, CHANGE_POLL_MS);
  }
}

export async function reloadPane(pane: Pane): Promise<void> {
  if (pane.path === null) return;
  const { text, stamp } = await readForEditor(pane.path);
  // The same steps as an open: a large document's definitions in turns, its first part in a task of its own.
  const refused = richViewRefusal(text);
  if (refused) await prepareLargeText(text);
  const prepared = refused ? null : await preparePaneMarkdown(pane.path, text, pageTurns());
  await prepareFirstScreen(pane, prepared);
  const scroller = pane.el.querySelector<HTMLElement>('.pane-scroller');
  const scrollTop = scroller?.scrollTop ?? 0;
  const caret = editorView(pane.editor).state.selection.head;
  loadIntoPane(pane, pane.path, text, text, prepared);
  const view = editorView(pane.editor);
  const doc = view.state.doc;
  const pos = Math.max(0, Math.min(caret, doc.content.size));
  view.dispatch(view.state.tr.setSelection(TextSelection.near(doc.resolve(pos))).setMeta('addToHistory', false));
  if (scroller) scroller.scrollTop = scrollTop;
  await knowStampOfRead(pane, stamp);
}

export function ignoreChange(pane: Pane): void {
  if (reportedStamps.has(pane)) setKnownStamp(pane, reportedStamps.get(pane) ?? null);
  hideChangeBar(pane);
}

// ---- recovery session timing ----------------------------------------------

/**
 * Saves the session within SESSION_SAVE_DELAY_MS. A pending save is not pushed
 * back by further changes, so text typed without a pause still reaches the
 * session within that delay.
 */
export function scheduleSessionSave(): void {
  if (sessionTimer !== undefined) return;
  sessionTimer = setTimeout(() => {
    sessionTimer = undefined;
    paneHooks().session.save().catch(() => {});
  }, SESSION_SAVE_DELAY_MS);
}

/** Saves the session now (after the set of unsaved documents shrank). */
export function flushSessionSave(): void {
  cancelSessionSave();
  paneHooks().session.save().catch(() => {});
}

export function cancelSessionSave(): void {
  if (sessionTimer !== undefined) clearTimeout(sessionTimer);
  sessionTimer = undefined;
}

// ---- panes -----------------------------------------------------------------

/** Builds the first pane at start-up and makes it active. */
export async function createFirstPane(): Promise<Pane> {
  const pane = await createPane();
  panesElement().append(pane.el);
  panes.push(pane);
  activatePane(pane);
  return pane;
}

export async function addPane(): Promise<Pane> {
  if (panes.length >= MAX_PANES) throw new Error(`At most ${MAX_PANES} panes`);
  const pane = await createPane();
  const container = panesElement();
  const handle = resizer();
  if (handle) container.append(handle);
  container.append(pane.el);
  container.classList.add('split');
  panes.push(pane);
  loadIntoPane(pane, null, '');
  paneHooks().applySpellcheckAttributes(pane);
  return pane;
}

/** Closes a pane; `discard` drops its document without saving or asking (the file went to the trash). */
export async function closePane(pane: Pane, discard = false): Promise<void> {
  if (!discard && !(await confirmDiscard(pane))) return;
  cancelAutosave(pane);
  if (panes.length === 1) {
    loadIntoPane(pane, null, '');
    return;
  }
  const dropsUnsavedText = pane.dirty || paneHooks().session.holdsUnsavedText(pane);
  const index = panes.indexOf(pane);
  if (index < 0) return;
  panes.splice(index, 1);
  pane.el.remove();
  resizer()?.remove();
  panesElement().classList.remove('split');
  const wasActive = pane === activePane();
  await pane.editor.destroy();
  pane.source?.destroy();
  if (wasActive) {
    clearActivePane();
    const other = panes[0];
    activatePane(other);
    paneHooks().outline.markActiveFile(other.path);
    focusPane(other);
  }
  refreshToolbar();
  if (dropsUnsavedText) flushSessionSave();
  else scheduleSessionSave();
}

export async function toggleSplit(): Promise<void> {
  if (panes.length === 2) await closePane(panes[1]);
  else focusPane(await addPane());
}

export function swapPanes(): void {
  if (panes.length < 2) return;
  const offsets = new Map(panes.map((pane) => [pane, pane.el.querySelector<HTMLElement>('.pane-scroller')?.scrollTop ?? 0]));
  panes.reverse();
  const container = panesElement();
  const handle = resizer();
  container.append(panes[0].el);
  if (handle) container.append(handle);
  container.append(panes[1].el);
  for (const pane of panes) {
    const scroller = pane.el.querySelector<HTMLElement>('.pane-scroller');
    if (scroller) scroller.scrollTop = offsets.get(pane) ?? 0;
  }
  const current = activePane();
  if (current) focusPane(current);
  scheduleSessionSave();
}

export function switchPane(): void {
  if (panes.length !== 2) return;
  const other = panes.find((pane) => pane !== activePane());
  if (other) focusPane(other);
}

/** The sidebar moves a file to the trash: its pane is closed without saving or asking. */
export async function beforeDelete(path: string): Promise<void> {
  const pane = panes.find((p) => p.path === path);
  if (!pane) return;
  cancelAutosave(pane);
  setDirty(pane, false);
  await closePane(pane, true);
}

// ---- insert table ------------------------------------------------------------

function tableValue(input: HTMLInputElement): number {
  const max = Number(input.max) || 1;
  const rounded = Math.round(Number(input.value));
  return Math.min(max, Math.max(1, rounded || 1));
}

/** The Insert table dialog: {row, col}, or null when cancelled. */
export function tableDialog(): Promise<{ row: number; col: number } | null> {
  const dialog = document.getElementById('table-dialog') as HTMLDialogElement | null;
  const form = document.getElementById('table-form') as HTMLFormElement | null;
  const rows = document.getElementById('table-rows') as HTMLInputElement | null;
  const cols = document.getElementById('table-cols') as HTMLInputElement | null;
  const cancel = document.getElementById('table-cancel');
  if (!dialog || !form || !rows || !cols || !cancel) return Promise.resolve(null);
  return new Promise((resolve) => {
    const finish = (answer: { row: number; col: number } | null) => {
      form.removeEventListener('submit', onSubmit);
      cancel.removeEventListener('click', onCancel);
      dialog.removeEventListener('cancel', onCancel);
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    const onSubmit = (event: Event) => {
      event.preventDefault();
      finish({ row: tableValue(rows), col: tableValue(cols) });
    };
    const onCancel = (event: Event) => {
      event.preventDefault();
      finish(null);
    };
    form.addEventListener('submit', onSubmit);
    cancel.addEventListener('click', onCancel);
    dialog.addEventListener('cancel', onCancel);
    dialog.showModal();
    rows.select();
  });
}

export async function insertTableAction(): Promise<void> {
  const pane = activePane();
  if (!pane) return;
  toggleSourceMode(pane, false);
  const size = await tableDialog();
  if (!size) return;
  pane.editor.action((ctx) => ctx.get(commandsCtx).call(insertTableCommand.key, size));
  pane.editor.action((ctx) => ctx.get(editorViewCtx).focus());
}

function onActivePane(run: (pane: Pane) => unknown): () => unknown {
  return () => {
    const pane = activePane();
    return pane ? run(pane) : undefined;
  };
}

/** The document actions: new, open, save, autosave, tables and the two panes. */
export const documentActions: ActionList = {
  new: newDocument,
  open: openDocumentDialog,
  save: onActivePane((pane) => savePane(pane)),
  save_as: onActivePane((pane) => savePane(pane, true)),
  autosave: () => setAutosave(!autosaveEnabled()),
  close_pane: onActivePane((pane) => closePane(pane)),
  insert_table: insertTableAction,
  toggle_split: toggleSplit,
  switch_pane: switchPane,
  swap_panes: swapPanes,
};

/** Wires the panes' controls to this layer. */
export function initDocuments(): void {
  setPaneEvents({
    edited: (pane) => {
      scheduleAutosave(pane);
      scheduleSessionSave();
    },
    close: (pane) => closePane(pane),
    reload: (pane) => reloadPane(pane),
    ignore: (pane) => ignoreChange(pane),
    isDirty: (pane) => paneIsDirty(pane),
    readyText: (pane) => readyPaneText(pane, pageTurns(0)),
  });
}

/** This layer's share of the page's start-up. */
export const documentSteps: DocumentSteps = {
  init: () => {
    initDocuments();
    installPageListeners();
    checkEditorPreset();
  },
  setPaneResizer: setPaneResizerElement,
  startChangePoll,
  readAutosaveSwitch,
  createFirstPane,
  updateTitleAndCounts: () => {
    updateTitles();
    updateStatusCounts();
  },
  openPath: (path) => openPath(path, false),
};

export { showError };
