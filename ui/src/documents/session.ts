// The recovery session: the full text of every pane with unsaved changes, kept
// in session.json while any pane is dirty, and offered back after a start that
// followed an abnormal end.
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { invoke, invokeText } from '../bridge';
import { focusPane, panes, preparePaneMarkdown, updateTitles, type Pane, type PaneHooks } from '../editor/pane';
import { APP_TITLE, askDiscard } from '../shell/dialogs';
import { paneIsDirty, paneSplicedTextNow, readyPaneText, refreshDirty } from './dirtiness';
import { addPane, cancelSessionSave, knowStampOfRead, loadIntoPane, prepareFirstScreen, readForEditor, runAutosave, scheduleSessionSave } from './documents';
import { withLineFeeds } from './lineEnds';
import { richViewRefusal } from './fileStamp';
import { prepareLargeText } from '../editor/large/largeTextLoading';
import { textFontsLoaded } from '../shell/fonts';
import { sessionRecordPieces, splicedTab, type SessionTab } from './sessionRecord';
import { sameText, type SplicedText } from '../splicedText';
import { sessionChangesCall, type HeldRecord } from './sessionChanges';
import { pageTurns } from '../slicedText';
import { oneAtATime } from '../shell/oneAtATime';

/** At most this many documents are recovered (one per pane). */
export const MAX_SESSION_TABS = 2;

/**
 * Whether the pane's current document differs from its file. Decided from the
 * document itself, not from the dirty flag, which lags behind the last
 * keystrokes by the editor's change-report delay.
 */
export function paneHoldsUnsavedText(pane: Pane): boolean {
  return paneIsDirty(pane);
}

/** The session entries of the panes: the dirty ones, minus untitled blank documents. */
export function sessionTabs(list: readonly Pane[]): SessionTab[] {
  const tabs: SessionTab[] = [];
  for (const pane of list) {
    if (!paneHoldsUnsavedText(pane)) continue;
    const text = paneSplicedTextNow(pane);
    if (pane.path === null && isBlank(text)) continue;
    tabs.push(splicedTab(pane.path, text));
  }
  return tabs;
}

/** True when the text is only white space; a text with a visible character near its start is not joined to tell. */
function isBlank(text: SplicedText): boolean {
  const start = text.slice(0, Math.min(text.length, 4096));
  return start.trim() === '' && text.toString().trim() === '';
}

// Documents of an earlier session whose recovery question was closed without an
// answer: they stay in the session file, after this run's own, until the user
// recovers or discards them at a later start.
let carried: SessionTab[] = [];

/** The record to store: this run's unsaved documents, then the carried ones, at most two. */
function recordTabs(current: SessionTab[]): SessionTab[] {
  const paths = new Set(current.map((tab) => tab.path).filter((path) => path));
  const older = carried.filter((tab) => !tab.path || !paths.has(tab.path));
  return [...current, ...older].slice(0, MAX_SESSION_TABS);
}

// The record this run last wrote, while the file is known to hold it. A pause
// in typing brings a save from the edit and another from the change report, of
// the same texts: writing megabytes again for nothing held the page for frames.
let written: SessionTab[] | null = null;

const sameContent = (a: SessionTab, b: SessionTab) => (a.text && b.text ? sameText(a.text, b.text) : a.content === b.content);

const sameRecord = (a: SessionTab[], b: SessionTab[]) => a.length === b.length && a.every((tab, i) => tab.path === b[i].path && sameContent(tab, b[i]));

// The record the native side holds from the last write by changes: the next
// write sends only what changed against it.
let held: HeldRecord | null = null;

/** Sends the record as changes against `base` (whole texts without one); the native side answers its version. */
async function sendChanges(tabs: SessionTab[], base: HeldRecord | null): Promise<boolean> {
  const call = sessionChangesCall(tabs, base);
  if (!call) return false;
  const version = await invokeText<number>('save_session_changes', call.args, 'text', call.pieces);
  held = { tabs, version };
  return true;
}

/** Writes a record of unsaved documents: by changes when it can, else as the whole record's JSON. */
async function storeRecord(tabs: SessionTab[]): Promise<void> {
  const base = held;
  held = null;
  if (base) {
    try {
      if (await sendChanges(tabs, base)) return;
    } catch {
      // Refused (the native side holds another record) or not written: the texts go whole.
    }
  }
  if (await sendChanges(tabs, null)) return;
  await invokeText('save_session', {}, 'json', sessionRecordPieces(tabs));
}

async function writeRecordNow(tabs: SessionTab[], always = false): Promise<void> {
  if (!always && written && sameRecord(written, tabs)) return;
  written = null;
  try {
    if (tabs.length > 0) await storeRecord(tabs);
    else {
      held = null;
      await invoke('clear_session');
    }
    written = tabs;
  } catch {
    // The previous session file stays; the next save tries again.
  }
}

/** Removes the session file outside the records: the next record is written whatever it holds. */
async function clearSession(): Promise<void> {
  written = null;
  held = null;
  await invoke('clear_session').catch(() => {});
}

// Records are built over several turns of the page; each waits for the one
// before it, so an older record never lands after a newer one.
const writes = oneAtATime();

/**
 * Writes the session for the current panes, or removes it when nothing is
 * unsaved. Failures are ignored. The record is taken when its turn to be
 * written comes, from the texts as they are then.
 */
export function saveSession(): Promise<void> {
  return writes(async () => {
    const turn = pageTurns(0);
    for (const pane of [...panes]) await readyPaneText(pane, turn);
    await writeRecordNow(recordTabs(sessionTabs(panes)));
  });
}

/** At a normal close every open document has been saved or discarded: only carried ones stay, written whatever was last. */
export function endSession(): Promise<void> {
  return writes(() => writeRecordNow(recordTabs([]), true));
}

/** The close question for n dirty panes. */
export function unsavedQuestion(n: number): string {
  return n === 1 ? 'You have unsaved changes. Discard them?' : `${n} documents have unsaved changes. Discard them?`;
}

/** The window's close request: autosaves flushed in pane order, then one question. True lets it close. */
export async function handleCloseRequest(): Promise<boolean> {
  for (const pane of [...panes]) await runAutosave(pane);
  const dirty = panes.filter((pane) => refreshDirty(pane)).length;
  if (dirty > 0 && !(await askDiscard(unsavedQuestion(dirty)))) return false;
  cancelSessionSave();
  try {
    await endSession();
  } catch {
    // The window closes anyway; a stale session only means a recovery offer next time.
  }
  return true;
}

/** Forgets carried documents and the record last written (tests). */
export function resetCarriedSession(): void {
  carried = [];
  written = null;
  held = null;
}

/**
 * The usable entries of a stored session text: at most two, each a string
 * content with a string or null path; null when the text is not JSON.
 */
export function parseSessionTabs(text: string): SessionTab[] | null {
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  const tabs = (record as { tabs?: unknown } | null)?.tabs;
  if (!Array.isArray(tabs)) return [];
  const out: SessionTab[] = [];
  for (const tab of tabs) {
    if (tab === null || typeof tab !== 'object') continue;
    const { path, content } = tab as { path?: unknown; content?: unknown };
    if (typeof content !== 'string') continue;
    if (path !== null && typeof path !== 'string') continue;
    out.push({ path: path as string | null, content });
    if (out.length === MAX_SESSION_TABS) break;
  }
  return out;
}

/** The recovery question. */
export function recoverQuestion(count: number): string {
  const what = count === 1 ? '1 unsaved document' : `${count} unsaved documents`;
  return `Recover ${what} from the previous session?`;
}

async function readOrNull(path: string): Promise<string | null> {
  try {
    return await invoke<string>('read_text_file', { path });
  } catch {
    return null;
  }
}

/** Entries whose file no longer holds their text; untitled ones always stay. */
async function stillUnsaved(tabs: SessionTab[]): Promise<SessionTab[]> {
  const kept: SessionTab[] = [];
  for (const tab of tabs) {
    if (!tab.path) {
      kept.push(tab);
      continue;
    }
    // The page's text has line feeds only; the file may have other line ends.
    const disk = await readOrNull(tab.path);
    if (disk === null || withLineFeeds(disk) !== tab.content) kept.push(tab);
  }
  return kept;
}

async function recover(tabs: SessionTab[]): Promise<void> {
  // Documents are laid out once, with their final fonts.
  await textFontsLoaded();
  for (const [index, tab] of tabs.entries()) {
    const pane = index === 0 ? panes[0] : await addPane();
    const path = tab.path ? tab.path : null;
    const read = path ? await readForEditor(path).catch(() => null) : null;
    const disk = read?.text ?? '';
    // The same steps as an open: a large document's definitions in turns, its first part in a task of its own.
    const refused = richViewRefusal(tab.content);
    if (refused) await prepareLargeText(tab.content);
    const prepared = refused ? null : await preparePaneMarkdown(path, tab.content, pageTurns());
    await prepareFirstScreen(pane, prepared);
    loadIntoPane(pane, path, tab.content, disk, prepared);
    if (path) await knowStampOfRead(pane, read?.stamp);
    pane.savedMarkdown = withLineFeeds(disk);
    pane.dirty = true;
  }
  updateTitles();
  if (panes[0]) focusPane(panes[0]);
}

/**
 * Offers the documents of a session that did not end normally. Only "Discard"
 * deletes the file: closing the question keeps it, so the offer comes again at
 * the next start instead of the text being lost to a stray click.
 */
export async function restoreSession(stored: Promise<string | null> = invoke<string | null>('load_session')): Promise<void> {
  let text: string | null;
  try {
    text = await stored;
  } catch {
    return;
  }
  if (!text) return;
  const parsed = parseSessionTabs(text);
  // A damaged file is left alone: the next session save replaces it.
  if (parsed === null) return;
  const tabs = await stillUnsaved(parsed);
  if (tabs.length === 0) {
    await clearSession();
    return;
  }
  const answer = await invoke<boolean | null>('plugin:dialog|message', {
    message: recoverQuestion(tabs.length),
    title: APP_TITLE,
    kind: 'info',
    okLabel: 'Recover',
    cancelLabel: 'Discard',
    nullOnClose: true,
  }).catch(() => null);
  if (answer === true) await recover(tabs);
  else if (answer === false) await clearSession();
  else carried = tabs;
}

const typingKey = new PluginKey('vaxel-session-typing');

/**
 * Schedules a session save on every edit as it happens. The editor reports
 * changes only after a quiet moment, so without this, text typed without a
 * pause would never reach the session.
 */
export const sessionTypingPlugin = $prose(
  () =>
    new Plugin({
      key: typingKey,
      appendTransaction: (transactions) => {
        if (transactions.some((tr) => tr.docChanged && tr.getMeta('addToHistory') !== false)) scheduleSessionSave();
        return null;
      },
    }),
);

/** What the document layer asks of the recovery session. */
export const sessionHooks: PaneHooks['session'] = { save: saveSession, holdsUnsavedText: paneHoldsUnsavedText };
