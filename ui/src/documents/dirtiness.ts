// Whether a pane holds unsaved changes, decided from its current document. The
// editor's change report comes 200 ms after the last edit, so a flag kept from
// it lags behind the keyboard; everything that may drop or write text (close,
// quit, New, Open, save, autosave, the recovery session) asks here instead.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { openedBlocks } from '../editor/large/blockGroups';
import { editorView } from '../editor/editor';
import { loadingRest } from '../editor/large/progressiveLoad';
import { panes, paneSplicedText, savedText, setDirty, sourceText, type Pane } from '../editor/pane';
import { sameText, type SplicedText } from '../splicedText';

interface Serialised {
  doc: ProseNode;
  front: string | null;
  text: SplicedText;
}

const serialised = new WeakMap<Pane, Serialised>();

/**
 * `paneText` of the pane as a version of the text written before it,
 * serialised at most once per document: deciding dirtiness and then saving the
 * same document costs one serialisation, and neither joins the text.
 */
export function paneSplicedTextNow(pane: Pane): SplicedText {
  if (pane.sourceMode || pane.largeText) return paneSplicedText(pane);
  const doc = editorView(pane.editor).state.doc;
  const last = serialised.get(pane);
  if (last && last.doc === doc && last.front === pane.front) return last.text;
  const text = paneSplicedText(pane);
  serialised.set(pane, { doc, front: pane.front, text });
  return text;
}

/**
 * True when the pane's full text differs from the text last loaded or saved.
 * Cheap while nothing changed: the document last saved is recognised without
 * serialising it, and a document is serialised once however often it is asked.
 */
export function paneIsDirty(pane: Pane): boolean {
  if (pane.largeText) return pane.largeText.isDirty();
  if (pane.sourceMode) return !sourceText(pane).equals(pane.savedMarkdown);
  if (holdsSavedDocument(pane)) return false;
  return !sameText(paneSplicedTextNow(pane), savedText(pane));
}

/** True when the editor holds the document last loaded or saved, recognised without serialising it. */
function holdsSavedDocument(pane: Pane): boolean {
  const saved = pane.savedDoc;
  // Unchanged nodes are shared between states, so this stops at the first edit.
  return !!saved && saved.front === pane.front && saved.doc.eq(editorView(pane.editor).state.doc);
}

/**
 * Makes the pane's text ready to read, a step per turn of the page: its blocks
 * opened, then written, then compared with the saved text. For megabytes each
 * step takes a frame's worth of time; taken at once they held the keyboard.
 * What is read afterwards costs little while the document stays the same.
 */
export async function readyPaneText(pane: Pane, turn: () => Promise<void>): Promise<void> {
  // A pane closed or switched to another view between two steps is left alone.
  const ready = () => panes.includes(pane) && !pane.sourceMode && !pane.largeText;
  if (!ready()) return;
  // Nothing is made ready for a document as saved (there is nothing to write),
  // nor for one still loading: serialising it would complete the load at once,
  // holding the page for seconds, where the load's own slices take turns.
  if (holdsSavedDocument(pane) || loadingRest(editorView(pane.editor).state)) return;
  openedBlocks(editorView(pane.editor).state.doc);
  await turn();
  if (!ready()) return;
  paneSplicedTextNow(pane);
  await turn();
  if (ready()) paneIsDirty(pane);
}

/** Decides dirtiness now and shows it in the titles; answers it. */
export function refreshDirty(pane: Pane): boolean {
  const dirty = paneIsDirty(pane);
  setDirty(pane, dirty);
  return dirty;
}

/** How long after a load the document is first serialised: the window paints first. */
export const WARM_SERIALISATION_DELAY_MS = 500;

/**
 * Serialises a freshly loaded document once, soon after it is shown. The first
 * serialisation of a document walks all of it and the later ones only what
 * changed; without this the first pause in typing pays for the walk, a tenth
 * of a second and more for megabytes of text. Skipped when the pane closed or
 * its document changed in the meantime (that edit's own report takes the walk).
 */
export function warmSerialisation(pane: Pane): void {
  const { state } = editorView(pane.editor);
  // A document loading in parts is warmed when its rest is in (the load calls back).
  if (loadingRest(state)) return;
  const doc = state.doc;
  setTimeout(() => {
    if (!panes.includes(pane) || pane.sourceMode || pane.largeText) return;
    if (editorView(pane.editor).state.doc === doc) paneSplicedTextNow(pane);
  }, WARM_SERIALISATION_DELAY_MS);
}
