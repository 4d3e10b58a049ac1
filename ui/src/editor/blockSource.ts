// The author's own Markdown, kept per top-level block. A load remembers each
// top-level block's source text and the text between blocks (blank lines,
// link definitions); writing the document back puts out that text for every
// block that is still the very node the load produced (ProseMirror keeps
// unchanged nodes as the same objects) and new text only for the others. An
// edited block keeps its author's style too where the edit can be placed in its
// old text: the serialiser's change is re-applied there, and kept only when the
// result reads back as the edited block. Writing is then proportional to the
// edit, and an unedited document comes back byte for byte.
import type { Ctx, MilkdownPlugin } from '@milkdown/kit/ctx';
import { createSlice } from '@milkdown/kit/ctx';
import { SerializerReady, remarkCtx, schemaCtx, serializerCtx } from '@milkdown/kit/core';
import { ParserState, type MarkdownNode } from '@milkdown/kit/transformer';
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { reapplyEdit } from './textDiff';

/** Top-level blocks parsed from a text, with the source range of each. */
export interface SourcedBlock {
  /** The nodes the block became: usually one; none for a link definition. */
  nodes: ProseNode[];
  from: number;
  to: number;
}

export interface SourcedParse {
  doc: ProseNode;
  /** Null when the parse could not be matched to source ranges. */
  blocks: SourcedBlock[] | null;
  /** Source of the link and footnote definitions, which act across blocks. */
  definitions: string[];
}

const DEFINITION_TYPES = new Set(['definition', 'footnoteDefinition']);

/**
 * Parses Markdown as the editor's parser does, and records which top-level
 * source range each top-level node came from. `base` is added to every offset.
 */
export function parseSourced(ctx: Ctx, text: string, base = 0): SourcedParse {
  const remark = ctx.get(remarkCtx);
  const schema = ctx.get(schemaCtx);
  const tree = remark.parse(text) as MarkdownNode;
  const ranges = (tree.children ?? []).map((child) => ({
    type: child.type,
    from: child.position?.start?.offset ?? -1,
    to: child.position?.end?.offset ?? -1,
  }));
  const definitions = ranges.filter((r) => DEFINITION_TYPES.has(r.type) && r.from >= 0).map((r) => text.slice(r.from, r.to));
  const transformed = remark.runSync(tree, text) as MarkdownNode;
  const state = new ParserState(schema);
  state.openNode(schema.topNodeType);
  let blocks: SourcedBlock[] | null = [];
  let next = 0;
  for (const child of transformed.children ?? []) {
    // Transforms drop definitions and replace some blocks (a lone image) with
    // nodes without positions; the order of the rest is kept.
    const start = child.position?.start?.offset;
    if (start !== undefined) while (next < ranges.length && ranges[next].from !== start) next++;
    else while (next < ranges.length && ranges[next].type === 'definition') next++;
    const range = ranges[next++];
    const top = state.top();
    const before = top ? (top as unknown as { content: ProseNode[] }).content.length : 0;
    state.next(child);
    const produced = top ? (top as unknown as { content: ProseNode[] }).content.slice(before) : [];
    if (!range || range.from < 0 || range.to < range.from) blocks = null;
    else blocks?.push({ nodes: produced, from: base + range.from, to: base + range.to });
  }
  const doc = state.toDoc();
  if (blocks) {
    const count = blocks.reduce((sum, b) => sum + b.nodes.length, 0);
    let i = 0;
    const same = count === 0 || (count === doc.childCount && blocks.every((b) => b.nodes.every((n) => n === doc.child(i++))));
    if (!same) blocks = null;
  }
  return { doc, blocks, definitions };
}

/**
 * A plain text (not Markdown) as paragraphs: lines separated by blank lines
 * form a paragraph, each line break a hard line break. Nothing is interpreted.
 */
export function parsePlainText(ctx: Ctx, text: string): SourcedParse {
  const schema = ctx.get(schemaCtx);
  const blocks: SourcedBlock[] = [];
  const line = /[^\n]*\n?/g;
  let start = -1;
  let end = 0;
  const close = () => {
    if (start < 0) return;
    const content: ProseNode[] = [];
    text.slice(start, end).split('\n').forEach((part, i) => {
      if (i > 0) content.push(schema.nodes.hardbreak.create());
      if (part) content.push(schema.text(part));
    });
    blocks.push({ nodes: [schema.nodes.paragraph.create(null, content)], from: start, to: end });
    start = -1;
  };
  for (let match = line.exec(text); match && match[0] !== ''; match = line.exec(text)) {
    const body = match[0].replace(/\n$/, '');
    if (body.trim() === '') close();
    else {
      if (start < 0) start = match.index;
      end = match.index + body.length;
    }
  }
  close();
  const nodes = blocks.flatMap((b) => b.nodes);
  const doc = schema.topNodeType.create(null, nodes.length ? nodes : schema.nodes.paragraph.create());
  return { doc, blocks, definitions: [] };
}

/** Text of a node in a plain-text document: its characters, line breaks as line feeds. */
function plainText(node: ProseNode): string {
  return node.textBetween(0, node.content.size, '\n', (leaf) => (leaf.type.name === 'hardbreak' ? '\n' : ''));
}

/** The same blocks with their nodes taken from `doc`, a copy of the parsed document with some top-level nodes replaced. */
export function withNodesOf(doc: ProseNode, blocks: SourcedBlock[]): SourcedBlock[] {
  let at = 0;
  return blocks.map((block) => ({ ...block, nodes: block.nodes.map(() => doc.child(at++)) }));
}

/** A top-level block of the loaded text. */
interface Entry {
  /** The nodes the block became, in order. */
  nodes: ProseNode[];
  /** Its source text. */
  text: string;
  /** The text between the previous block and this one ("" for the first). */
  gap: string;
}

/** One block of the output: a loaded block (possibly edited) or a new one. */
interface Piece {
  entry: number | null;
  node: ProseNode;
  text: string;
}

type Serializer = (node: ProseNode) => string;

const BLANK = /^\s*$/;
const HAS_BLANK_LINE = /\n[ \t]*\n/;
const NEW_SEPARATOR = '\n\n';

/** Separator for a block placed where the loaded text had none: it must end the block before. */
function separatorFrom(gaps: string[], first: boolean): string {
  const content = gaps.filter((g) => !BLANK.test(g));
  if (content.length === 0) {
    if (first) return '';
    return gaps.find((g) => HAS_BLANK_LINE.test(g) && /^\n/.test(g)) ?? NEW_SEPARATOR;
  }
  let joined = content.join('');
  if (first) joined = joined.replace(/^\s*\n/, '');
  else if (!/^\n[ \t]*\n/.test(joined)) joined = '\n\n' + joined.replace(/^\s*\n/, '');
  if (!/\n[ \t]*\n$/.test(joined)) joined = joined.replace(/\n?$/, '\n\n');
  return joined;
}

/** The loaded text of a document and the writer that keeps it. */
export class BlockSource {
  private lead = '';
  private tail = '';
  private entries: Entry[] = [];
  private index = new Map<ProseNode, number>();
  private definitions = '';
  /** No source is known: the serialiser's own output is used. */
  private unsourced = true;
  /** A plain-text document: blocks are written as their characters. */
  private plain = false;
  private fresh = new WeakMap<ProseNode, string>();
  private edited = new WeakMap<ProseNode, { entry: Entry; text: string }>();
  private openEnded = new WeakMap<Entry, boolean>();
  private ownDocuments = new WeakSet<ProseNode>();

  constructor(private readonly ctx: Ctx) {}

  /** Marks a document as one of the editor's own states. */
  addOwnDocument(doc: ProseNode): void {
    this.ownDocuments.add(doc);
  }

  /** True while the loaded document is a plain text. */
  isPlainText(): boolean {
    return this.plain;
  }

  isOwnDocument(doc: ProseNode): boolean {
    return this.ownDocuments.has(doc);
  }

  /** Takes the parse of a full body text as the loaded document. */
  load(text: string, doc: ProseNode, blocks: SourcedBlock[] | null, definitions: string[], plain = false): void {
    this.plain = plain;
    this.entries = [];
    this.index = new Map();
    this.fresh = new WeakMap();
    this.edited = new WeakMap();
    this.openEnded = new WeakMap();
    this.definitions = definitions.join('\n\n');
    this.unsourced = blocks === null;
    if (!blocks) return;
    let at = 0;
    let position = 0;
    this.lead = '';
    for (const block of blocks) {
      if (block.nodes.length === 0) continue;
      const nodes = block.nodes.map(() => doc.child(at++));
      // A block's text starts at the start of its line: its first line's indentation is part of it.
      let from = block.from;
      while (from > position && (text[from - 1] === ' ' || text[from - 1] === '\t')) from--;
      if (from > 0 && text[from - 1] !== '\n') from = block.from;
      const gap = text.slice(position, from);
      if (this.entries.length === 0) this.lead = gap;
      this.index.set(nodes[0], this.entries.length);
      this.entries.push({ nodes, text: text.slice(from, block.to), gap: this.entries.length === 0 ? '' : gap });
      position = block.to;
    }
    this.tail = this.entries.length === 0 ? '' : text.slice(position);
    if (this.entries.length === 0) this.lead = text;
  }

  /** Markdown of a document: the loaded text where blocks are unchanged. */
  serialize(doc: ProseNode, base: Serializer): string {
    if (this.unsourced || doc.type !== this.ctx.get(schemaCtx).topNodeType) return base(doc);
    const pieces = this.pieces(doc, base);
    return this.write(pieces, base);
  }

  /** The serialiser's own text of one top-level node, without the final line break. */
  private freshText(node: ProseNode, base: Serializer): string {
    let text = this.fresh.get(node);
    if (text === undefined && this.plain) {
      text = node.isTextblock || !node.isLeaf ? plainText(node) : '';
      this.fresh.set(node, text);
    }
    if (text === undefined) {
      text = base(this.ctx.get(schemaCtx).topNodeType.create(null, Fragment.from(node))).replace(/\n$/, '');
      if (BLANK.test(text)) text = '';
      this.fresh.set(node, text);
    }
    return text;
  }

  /** Text of an edited block: its loaded text with the edit re-applied, else the serialiser's. */
  private editedText(node: ProseNode, entry: Entry, base: Serializer): string {
    const known = this.edited.get(node);
    if (known && known.entry === entry) return known.text;
    const after = this.freshText(node, base);
    let text = after;
    if (after !== '' && entry.nodes.length === 1 && !this.plain) {
      const before = this.freshText(entry.nodes[0], base);
      if (before === after) text = entry.text;
      else {
        const merged = reapplyEdit(entry.text, before, after);
        if (merged !== null && merged !== after && this.readsAs(merged, after, base)) text = merged;
      }
    }
    this.edited.set(node, { entry, text });
    return text;
  }

  /** True when `text`, read back in this document, serialises to `expected`. */
  private readsAs(text: string, expected: string, base: Serializer): boolean {
    const withDefinitions = this.definitions ? `${text}\n\n${this.definitions}\n` : text;
    let parsed: SourcedParse;
    try {
      parsed = parseSourced(this.ctx, withDefinitions);
    } catch {
      return false;
    }
    if (!parsed.blocks) return false;
    const nodes = parsed.blocks.filter((b) => b.from < text.length).flatMap((b) => b.nodes);
    if (nodes.length === 0) return false;
    const doc = this.ctx.get(schemaCtx).topNodeType.create(null, Fragment.from(nodes));
    return base(doc).replace(/\n$/, '') === expected;
  }

  /** Lines the current top-level nodes up with the loaded blocks. */
  private pieces(doc: ProseNode, base: Serializer): Array<Piece | { deleted: number }> {
    const children: ProseNode[] = [];
    doc.forEach((child) => children.push(child));
    const anchors: Array<[number, number]> = [];
    let last = -1;
    for (let i = 0; i < children.length; i++) {
      const k = this.index.get(children[i]);
      if (k === undefined || k <= last) continue;
      const nodes = this.entries[k].nodes;
      if (!nodes.every((n, j) => children[i + j] === n)) continue;
      anchors.push([i, k]);
      last = k;
      i += nodes.length - 1;
    }
    anchors.push([children.length, this.entries.length]);
    const out: Array<Piece | { deleted: number }> = [];
    let ci = 0;
    let ki = 0;
    for (const [ai, ak] of anchors) {
      this.pairRun(children.slice(ci, ai), ki, ak, base, out);
      if (ai < children.length) {
        out.push({ entry: ak, node: children[ai], text: this.entries[ak].text });
        ci = ai + this.entries[ak].nodes.length;
      }
      ki = ak + 1;
    }
    return out;
  }

  /** Pairs changed nodes with the loaded blocks they replace: same type from both ends; the rest is new or deleted. */
  private pairRun(run: ProseNode[], from: number, to: number, base: Serializer, out: Array<Piece | { deleted: number }>): void {
    const pairable = (node: ProseNode, k: number) => this.entries[k].nodes.length === 1 && this.entries[k].nodes[0].type === node.type;
    let head = 0;
    while (head < run.length && from + head < to && pairable(run[head], from + head)) head++;
    let tail = 0;
    while (tail < run.length - head && to - 1 - tail >= from + head && pairable(run[run.length - 1 - tail], to - 1 - tail)) tail++;
    for (let i = 0; i < head; i++) out.push(this.piece(run[i], from + i, base));
    for (let k = from + head; k < to - tail; k++) out.push({ deleted: k });
    for (let i = head; i < run.length - tail; i++) out.push({ entry: null, node: run[i], text: this.freshText(run[i], base) });
    for (let i = run.length - tail; i < run.length; i++) out.push(this.piece(run[i], to - (run.length - i), base));
  }

  private piece(node: ProseNode, entry: number, base: Serializer): Piece {
    return { entry, node, text: this.editedText(node, this.entries[entry], base) };
  }

  /** True when text put after the block would become part of it (an unclosed fence at the end). */
  private absorbsFollowing(entry: Entry): boolean {
    let known = this.openEnded.get(entry);
    if (known === undefined) {
      const parsed = parseSourced(this.ctx, `${entry.text}\n\nx\n`);
      known = !parsed.blocks || parsed.blocks.filter((b) => b.nodes.length > 0).length < 2;
      this.openEnded.set(entry, known);
    }
    return known;
  }

  private write(items: Array<Piece | { deleted: number }>, base: Serializer): string {
    const pieces = items.filter((item): item is Piece => 'node' in item && item.text !== '');
    const lastEntry = this.entries.length - 1;
    for (let i = 0; i + 1 < pieces.length; i++) {
      const piece = pieces[i];
      if (!this.plain && piece.entry === lastEntry && piece.text === this.entries[lastEntry].text && this.absorbsFollowing(this.entries[lastEntry])) {
        piece.text = this.freshText(piece.node, base) || piece.text;
      }
    }
    const parts = [this.lead];
    let wrote = false;
    let previous: number | null = -1;
    let pending: string[] = [];
    for (const item of items) {
      if (!('node' in item)) {
        if (item.deleted > 0) pending.push(this.entries[item.deleted].gap);
        continue;
      }
      if (item.text === '') {
        if (item.entry !== null && item.entry > 0) pending.push(this.entries[item.entry].gap);
        continue;
      }
      const own = item.entry === null ? '' : this.entries[item.entry].gap;
      const adjacent = item.entry !== null && previous === item.entry - 1 && pending.length === 0;
      parts.push(adjacent ? own : separatorFrom([...pending, own], !wrote), item.text);
      pending = [];
      wrote = true;
      previous = item.entry;
    }
    const leftover = pending.filter((g) => !BLANK.test(g));
    if (leftover.length) parts.push(separatorFrom(leftover, !wrote).replace(/\s+$/, ''));
    if (this.entries.length === 0) parts.push(wrote ? '\n' : '');
    else if (wrote || leftover.length) {
      // A last block that held the final line feed (an open fence) and is now followed by others: the text still ends with one.
      const lastText = this.entries[this.entries.length - 1].text;
      parts.push(previous !== this.entries.length - 1 && this.tail === '' && lastText.endsWith('\n') ? '\n' : this.tail);
    }
    else return parts.join('').replace(/^\s+$/, '');
    return parts.join('');
  }
}

/** The block source of an editor (null before the editor is built with `blockSourcePlugins`). */
export const blockSourceCtx = createSlice<BlockSource | null, 'vaxelBlockSource'>(null, 'vaxelBlockSource');

/**
 * Puts the block source behind the editor's serialiser, so every reader of the
 * document's Markdown (saving, dirtiness, exports, source mode) gets the
 * author's text back. Only documents of the editor's own states are written
 * from the loaded text: any other document (a copied part, say) holds blocks
 * out of their place and is serialised as it is.
 */
const serializerPlugin: MilkdownPlugin = (ctx) => {
  ctx.inject(blockSourceCtx, null);
  return async () => {
    await ctx.wait(SerializerReady);
    const base = ctx.get(serializerCtx);
    const source = new BlockSource(ctx);
    ctx.set(blockSourceCtx, source);
    ctx.set(serializerCtx, (node: ProseNode) => (source.isOwnDocument(node) ? source.serialize(node, base) : base(node)));
    return () => {
      ctx.remove(blockSourceCtx);
    };
  };
};

const trackerKey = new PluginKey('vaxel-block-source');

/** Records the documents of the editor's states. */
const documentTracker = $prose(
  (ctx) =>
    new Plugin({
      key: trackerKey,
      state: {
        init: (_config, state) => {
          ctx.get(blockSourceCtx)?.addOwnDocument(state.doc);
          return null;
        },
        apply: (tr, value) => {
          if (tr.docChanged) ctx.get(blockSourceCtx)?.addOwnDocument(tr.doc);
          return value;
        },
      },
      props: {
        // Typing in a plain text inserts the characters as typed: no input rule turns them into Markdown.
        handleTextInput: (view, from, to, text) => {
          if (!ctx.get(blockSourceCtx)?.isPlainText()) return false;
          view.dispatch(view.state.tr.insertText(text, from, to));
          return true;
        },
      },
    }),
);

export const blockSourcePlugins: MilkdownPlugin[] = [serializerPlugin, documentTracker].flat();
