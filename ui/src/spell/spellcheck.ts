// Spell checking in the page: the setting (off, English, Italian, both), the
// per-pane attributes that switch the web view's underlining, and the word
// under the pointer with its suggestions for the editor's context menu.
import type { EditorView } from '@milkdown/kit/prose/view';
import { invoke } from '../bridge';
import { readSpellcheckPref, writePref, type SpellcheckChoice } from '../shell/storage';
import { startUpLoaded } from '../shell/startUpPainted';
import { panes, type Pane } from '../editor/pane';
import type { SpellingOffer } from '../editor/contextMenu/editorMenu';
import { isProseAt, recheckSpelling } from './spellMarks';

/** Dictionary codes by setting, in the order suggestions are merged. */
export const SPELL_LANGUAGES: Readonly<Record<SpellcheckChoice, readonly string[]>> = {
  off: [],
  en: ['en_US'],
  it: ['it_IT'],
  both: ['it_IT', 'en_US'],
};

let current: SpellcheckChoice = 'both';

/** The setting in force. */
export function spellcheckSetting(): SpellcheckChoice {
  return current;
}

/** The dictionary list of the setting in force. */
export function spellLanguages(setting: SpellcheckChoice = current): string[] {
  return [...SPELL_LANGUAGES[setting]];
}

/**
 * The pane's misspelt words are marked by the page (spellMarks), the whole text
 * and never code or addresses, so the web view's own underlining (only of words
 * the caret passes, and inside code too) stays off; `lang` hints the language.
 */
export function applySpellcheckAttributes(pane: Pane): void {
  pane.editorEl.spellcheck = false;
  pane.editorEl.lang = current === 'it' ? 'it' : 'en';
}

function applyToPanes(setting: SpellcheckChoice): void {
  const changed = setting !== current;
  current = setting;
  for (const pane of panes) applySpellcheckAttributes(pane);
  if (changed) recheckSpelling();
  writePref('spellcheck', setting);
}

function tellNativeChecker(setting: SpellcheckChoice): void {
  invoke('set_spellcheck', { languages: spellLanguages(setting) }).catch(() => {});
}

/** Applies a setting everywhere, tells the native checker (without waiting) and stores it. */
export function setSpellcheck(setting: SpellcheckChoice): void {
  applyToPanes(setting);
  tellNativeChecker(setting);
}

/**
 * Start-up: the stored setting (default "both"), applied once so the native side
 * always hears it. The native checker hears it once the first screen is drawn
 * and the modules that follow it are in: loading the dictionaries holds the
 * native main loop for a moment (a few hundred milliseconds for both
 * languages), and every command and file the page asks for in between would
 * wait behind it.
 */
export function applyStoredSpellcheck(): void {
  applyToPanes(readSpellcheckPref());
  void startUpLoaded().then(() => tellNativeChecker(current));
}

export interface SpellAnswer {
  from: number;
  to: number;
  suggestions: string[];
}

const LETTER = /[\p{L}\p{M}]/u;
/** Stands for an inline leaf (image, formula, hard break): one position, never part of a word. */
const LEAF = '\u0000';

/** The word around `offset` in `text` (letters and combining marks only), as [start, end). */
export function wordAround(text: string, offset: number): [number, number] | null {
  let start = Math.max(0, Math.min(offset, text.length));
  let end = start;
  while (start > 0 && LETTER.test(text[start - 1])) start -= 1;
  while (end < text.length && LETTER.test(text[end])) end += 1;
  return end > start ? [start, end] : null;
}

/** The word under a pointer event and its suggestions, or null when there is nothing to offer. */
export async function spellSuggestions(view: EditorView, event: MouseEvent, languages: readonly string[]): Promise<SpellAnswer | null> {
  if (languages.length === 0) return null;
  const hit = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!hit) return null;
  const $pos = view.state.doc.resolve(hit.pos);
  const block = $pos.parent;
  if (!block.isTextblock || block.type.spec.code) return null;
  // Inline code and addresses are not prose: a suggestion would corrupt them.
  if (!isProseAt(block, $pos.parentOffset)) return null;
  // Leaves count as one position each, so text offsets equal document positions.
  const text = block.textBetween(0, block.content.size, undefined, LEAF);
  const range = wordAround(text, $pos.parentOffset);
  if (!range) return null;
  const word = text.slice(range[0], range[1]);
  const suggestions = await invoke<string[]>('spell_suggest', { word, languages: [...languages] });
  if (!Array.isArray(suggestions) || suggestions.length === 0) return null;
  const start = $pos.start();
  return { from: start + range[0], to: start + range[1], suggestions };
}

/** Replaces the word of an answer with the chosen suggestion. */
export function applySuggestion(view: EditorView, answer: SpellAnswer, suggestion: string): void {
  view.dispatch(view.state.tr.insertText(suggestion, answer.from, answer.to).scrollIntoView());
  view.focus();
}

/** The editor menu's offer for the word under the pointer, in the languages in force. */
export async function spellingOffer(view: EditorView, event: MouseEvent): Promise<SpellingOffer | null> {
  const answer = await spellSuggestions(view, event, spellLanguages());
  return answer && { suggestions: answer.suggestions, apply: (suggestion) => applySuggestion(view, answer, suggestion) };
}
