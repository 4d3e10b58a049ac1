// Misspelt words underlined in the editor, the whole document and not only what
// is typed: the web view's own checker marks only words the caret passes. The
// words of changed blocks (all blocks after a load, a slice per turn) are looked
// up in the installed dictionaries through the native checker, each word once
// per setting, and marked with decorations. Code, inline code and addresses
// (links written out, mail addresses, paths) are never checked. In a large
// document only the blocks drawn so far are checked, and a block when it is
// drawn: a pass over megabytes no one has scrolled to kept the window busy for
// many seconds after it opened.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type EditorState } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { lazyBlocksKey } from '../editor/large/lazyBlocks';
import { readPendingSelection } from '../editor/pendingSelection';
import '../../styles/spell.css';

export const SPELL_ERROR_CLASS = 'spell-error';
/** Quiet time after typing before the changed blocks are checked. */
const CHECK_DELAY_MS = 300;
/** Textblocks whose words are gathered in one turn of the page. */
const BLOCKS_PER_TURN = 400;
/** Words asked in one call (the native checker's limit). */
const WORDS_PER_CALL = 2000;

/** A word of a textblock and where it lies in the document. */
export interface PlacedWord {
  word: string;
  from: number;
  to: number;
}

const TOKEN = /\S+/g;
const WORD = /[\p{L}\p{M}]+(?:['’][\p{L}\p{M}]+)*/gu;
/** Tokens that are addresses or code-like, not prose: checked as nothing. */
const NOT_PROSE = /:\/\/|^www\.|@|[/\\_]|\p{N}[\p{L}]|[\p{L}]\p{N}|^[<(]?https?:/u;

/** True for a word the checker should not judge: one letter, or capitals after the first (acronyms, camelCase). */
function skipWord(word: string): boolean {
  return word.length < 2 || /\p{Lu}/u.test(word.slice(1));
}

/** Whether the text at `offset` of a textblock's inline text is prose to check (not inline code, not an address). */
export function isProseAt(block: ProseNode, offset: number): boolean {
  if (!block.isTextblock || block.type.spec.code) return false;
  let prose = true;
  let text = '';
  let at = -1;
  block.forEach((child, childOffset) => {
    if (child.isText) {
      if (childOffset <= offset && offset <= childOffset + child.nodeSize && child.marks.some((m) => m.type.spec.code)) prose = false;
      if (childOffset <= offset && offset <= childOffset + child.nodeSize) at = text.length + offset - childOffset;
      text += child.text;
    } else text += ' ';
  });
  if (!prose || at < 0) return prose;
  let start = at;
  let end = at;
  while (start > 0 && !/\s/.test(text[start - 1])) start--;
  while (end < text.length && !/\s/.test(text[end])) end++;
  return !NOT_PROSE.test(text.slice(start, end));
}

/** The words of a textblock at `pos` that are prose, with their document positions. */
export function wordsOfBlock(block: ProseNode, pos: number): PlacedWord[] {
  const found: PlacedWord[] = [];
  if (!block.isTextblock || block.type.spec.code) return found;
  // Runs of text between inline leaves; inline code counts as a break in the prose.
  let run = '';
  let runStart = pos + 1;
  const flush = () => {
    for (const token of run.matchAll(TOKEN)) {
      if (NOT_PROSE.test(token[0])) continue;
      for (const word of token[0].matchAll(WORD)) {
        if (skipWord(word[0])) continue;
        const from = runStart + token.index! + word.index!;
        found.push({ word: word[0], from, to: from + word[0].length });
      }
    }
    run = '';
  };
  block.forEach((child, offset) => {
    if (child.isText && !child.marks.some((m) => m.type.spec.code)) {
      if (run === '') runStart = pos + 1 + offset;
      run += child.text;
      return;
    }
    flush();
  });
  flush();
  return found;
}

interface SpellMeta {
  /** Marks for the blocks between from and to (document positions of this transaction's document). */
  marks?: { from: number; to: number; decorations: Decoration[] };
  /** Everything is checked again (the setting changed). */
  recheck?: boolean;
}

const spellKey = new PluginKey<DecorationSet>('vaxel-spell-marks');

export interface SpellChecker {
  /** The dictionaries of the setting in force; none: nothing is marked. */
  languages(): readonly string[];
  /** The words of `words` that no dictionary accepts. */
  misspelt(words: string[], languages: readonly string[]): Promise<string[]>;
}

/** Per setting: words known good (false) or misspelt (true). */
const verdicts = new Map<string, Map<string, boolean>>();

function verdictsFor(languages: readonly string[]): Map<string, boolean> {
  const key = languages.join(',');
  let map = verdicts.get(key);
  if (!map) verdicts.set(key, (map = new Map()));
  return map;
}

/** Forgets every verdict (the dictionaries changed). */
export function forgetSpellVerdicts(): void {
  verdicts.clear();
}

/** Checks the blocks of one editor view that changed, a slice per turn. */
class SpellView {
  private queue: Array<{ from: number; to: number }> = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private running = false;
  private destroyed = false;

  constructor(
    private readonly view: EditorView,
    private readonly checker: SpellChecker,
  ) {
    this.all(0);
  }

  /** Queues the whole document. */
  all(delay: number): void {
    this.queue = [{ from: 0, to: this.view.state.doc.content.size }];
    this.schedule(delay);
  }

  update(view: EditorView, previous: EditorState): void {
    const changed = this.queueChange(view.state.doc, previous.doc);
    const drawn = this.queueDrawn(view.state, previous);
    if (changed || drawn) this.schedule(CHECK_DELAY_MS);
  }

  /** Queues the part between the first and the last difference; false when the document is the same. */
  private queueChange(doc: ProseNode, before: ProseNode): boolean {
    if (before === doc) return false;
    const start = doc.content.findDiffStart(before.content);
    if (start === null) return false;
    const end = doc.content.findDiffEnd(before.content) ?? { a: doc.content.size, b: before.content.size };
    const to = Math.max(end.a, start);
    // Queued ranges move with the text after the change.
    const shift = (p: number) => Math.max(0, Math.min(p >= end.b ? p + end.a - end.b : p, doc.content.size));
    const moved = this.queue.map((r) => ({ from: shift(r.from), to: shift(r.to) }));
    this.queue = [...moved, { from: start, to }];
    return true;
  }

  /** Queues the blocks of a large document that this state drew for the first time. */
  private queueDrawn(state: EditorState, previous: EditorState): boolean {
    const fill = lazyBlocksKey.getState(state)?.fill;
    if (!fill || fill === lazyBlocksKey.getState(previous)?.fill) return false;
    const drawn = fill.find().map((d) => ({ from: d.from, to: d.to }));
    this.queue.push(...drawn);
    return drawn.length > 0;
  }

  destroy(): void {
    this.destroyed = true;
    clearTimeout(this.timer);
  }

  private schedule(delay: number): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.run(), delay);
  }

  private async run(): Promise<void> {
    if (this.destroyed || this.running) return;
    const languages = this.checker.languages();
    if (languages.length === 0) {
      this.queue = [];
      readPendingSelection(this.view);
      this.view.dispatch(this.view.state.tr.setMeta(spellKey, { marks: { from: 0, to: this.view.state.doc.content.size, decorations: [] } } satisfies SpellMeta).setMeta('addToHistory', false));
      return;
    }
    const range = this.queue.shift();
    if (!range) return;
    this.running = true;
    try {
      const known = verdictsFor(languages);
      const doc = this.view.state.doc;
      const lazy = lazyBlocksKey.getState(this.view.state);
      // A slice of whole textblocks from the start of the range.
      let blocks = 0;
      let sliceEnd = range.from;
      const words: PlacedWord[] = [];
      doc.nodesBetween(range.from, Math.min(range.to, doc.content.size), (node, pos) => {
        if (blocks >= BLOCKS_PER_TURN) return false;
        // Not drawn yet: checked once it is.
        if (lazy?.pending.has(node)) return false;
        if (!node.isTextblock) return true;
        blocks++;
        words.push(...wordsOfBlock(node, pos));
        sliceEnd = pos + node.nodeSize;
        return false;
      });
      if (blocks >= BLOCKS_PER_TURN && sliceEnd < range.to) this.queue.unshift({ from: sliceEnd, to: range.to });
      const unknown = [...new Set(words.map((w) => w.word).filter((w) => !known.has(w)))];
      for (let i = 0; i < unknown.length; i += WORDS_PER_CALL) {
        const batch = unknown.slice(i, i + WORDS_PER_CALL);
        const bad = new Set(await this.checker.misspelt(batch, languages));
        for (const word of batch) known.set(word, bad.has(word));
      }
      if (this.destroyed) return;
      // The document may have moved on while the dictionaries answered: marks go only on an unchanged one.
      if (this.view.state.doc !== doc) {
        this.queue.unshift(range);
        return;
      }
      const decorations = words.filter((w) => known.get(w.word)).map((w) => Decoration.inline(w.from, w.to, { class: SPELL_ERROR_CLASS }));
      const meta: SpellMeta = { marks: { from: range.from, to: blocks >= BLOCKS_PER_TURN ? sliceEnd : range.to, decorations } };
      readPendingSelection(this.view);
      this.view.dispatch(this.view.state.tr.setMeta(spellKey, meta).setMeta('addToHistory', false));
    } catch {
      // No checker: no marks.
      this.queue = [];
    } finally {
      this.running = false;
      if (this.queue.length > 0 && !this.destroyed) this.schedule(0);
    }
  }
}

const views = new Set<SpellView>();

/** Checks every open document again (the spelling setting changed). */
export function recheckSpelling(): void {
  for (const view of views) view.all(0);
}

/** The plug-in that marks misspelt words in an editor. */
export function spellMarksPlugin(checker: SpellChecker): MilkdownPlugin {
  return $prose(
    () =>
      new Plugin<DecorationSet>({
        key: spellKey,
        state: {
          init: () => DecorationSet.empty,
          apply: (tr, set) => {
            const meta = tr.getMeta(spellKey) as SpellMeta | undefined;
            let next = tr.docChanged ? set.map(tr.mapping, tr.doc) : set;
            if (meta?.marks) {
              const { from, to, decorations } = meta.marks;
              next = next.remove(next.find(from, to)).add(tr.doc, decorations);
            }
            return next;
          },
        },
        props: {
          decorations: (state) => spellKey.getState(state),
        },
        view: (view) => {
          const spell = new SpellView(view, checker);
          views.add(spell);
          return {
            update: (v, previous) => spell.update(v, previous),
            destroy: () => {
              views.delete(spell);
              spell.destroy();
            },
          };
        },
      }),
  );
}
