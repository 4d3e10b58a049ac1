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
import { Fragment, type MarkType, type Node as ProseNode, type NodeType, type Schema } from '@milkdown/kit/prose/model';
import { parserMatchError } from '@milkdown/kit/exception';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $prose } from '@milkdown/kit/utils';
import { LINE_LEAD, reapplyEdit, type Spans } from './textDiff';
import { reapplyTableEdit } from './tableRows';
import { withBareAutolinks } from './bareAutolinks';
import { withReferenceLabel } from './referenceText';
import { markdownTree } from './markdownTree';
import { withOpenBlockEnds } from './openBlockEnds';
import { withEvenTables } from './evenTables';
import { bracketLabels, definitionLineSpans, definitionsTextFor, type LinkDefinitions } from './linkDefinitions';
import { SplicedText } from '../../splicedText';
import { childBlocks, type TopBlocks } from './topBlocks';
import { ItemPlaces, replaced } from './itemPlaces';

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
 * Reads a text into the syntax tree the editor's transforms take, with the file
 * they read beside it; `skip` characters of the file before the text were read
 * with it (definitions made elsewhere), and offsets count them.
 */
export type TreeReader = (ctx: Ctx, text: string) => { tree: MarkdownNode; file: string; skip?: number };

/** remark's own reading: the reference, and the fallback of the fast one. */
export const remarkReader: TreeReader = (ctx, text) => ({ tree: withOpenBlockEnds(ctx.get(remarkCtx).parse(text) as MarkdownNode, text), file: text });

/** True when the editor's remark reads dollar math (its syntax extension is installed). */
function readsDollarMath(ctx: Ctx): boolean {
  const remark = ctx.get(remarkCtx).freeze();
  const extensions = (remark.data('micromarkExtensions') ?? []) as Array<{ text?: Record<number, { name?: string } | undefined> }>;
  return extensions.some((extension) => extension.text?.[DOLLAR]?.name === 'dollarMath');
}

const DOLLAR = 0x24;

/** The fast reading, or remark's for a text it cannot read exactly. */
export const fastReader: TreeReader = (ctx, text) =>
  (markdownTree(text, { dollarMath: readsDollarMath(ctx) }) as { tree: MarkdownNode; file: string } | null) ?? remarkReader(ctx, text);

/**
 * The fast reading, or remark's, of a part of a text whose definitions were
 * collected from the whole: links and footnotes defined elsewhere resolve.
 */
export function readerWithDefinitions(definitions: LinkDefinitions | null, base: TreeReader = fastReader): TreeReader {
  if (base !== fastReader && !definitions) return base;
  return (ctx, text) => {
    const labels = definitions ? bracketLabels(text) : null;
    if (base === fastReader) {
      // A "[^" that calls no footnote of the whole text (a pattern in code, say) is text to both readers.
      const footnotes = !!definitions && definitions.footnotes.some((label) => labels!.has(`^${label.toLowerCase().toUpperCase()}`));
      const fast = markdownTree(text, { dollarMath: readsDollarMath(ctx), footnotes }, definitions?.references) as { tree: MarkdownNode; file: string } | null;
      if (fast) return fast;
      if (!definitions) return remarkReader(ctx, text);
    }
    if (!definitions) return base(ctx, text);
    // remark reads the definitions before the text (only those it may use: a document can have
    // thousands); their footnotes would become blocks, so they go again.
    const used = definitionsTextFor(definitions, labels!);
    const skip = used.length + 2;
    const read = remarkReader(ctx, `${used}\n\n${text}`);
    const children = (read.tree.children ?? []).filter((child) => child.type !== 'footnoteDefinition' || (child.position?.start?.offset ?? skip) >= skip);
    return { tree: { ...read.tree, children }, file: read.file, skip };
  };
}

/**
 * The kit's parser state, reading each syntax node with the same schema types in
 * the same order, without building the list of those types again for every
 * node: that rebuilding was most of the time spent converting a large document.
 */
export function parserState(schema: Schema): ParserState {
  const state = new ParserState(schema);
  const types = Object.values({ ...schema.nodes, ...schema.marks }) as Array<NodeType | MarkType>;
  const run = (node: MarkdownNode) => {
    const type = types.find((candidate) => candidate.spec.parseMarkdown?.match(node));
    if (!type) throw parserMatchError(node);
    type.spec.parseMarkdown!.runner(state, node, type as never);
  };
  state.next = (nodes: MarkdownNode | MarkdownNode[] = []) => {
    if (Array.isArray(nodes)) for (const node of nodes) run(node);
    else run(nodes);
    return state;
  };
  return state;
}

/**
 * Parses Markdown as the editor's parser does, and records which top-level
 * source range each top-level node came from. `base` is added to every offset.
 */
export function parseSourced(ctx: Ctx, text: string, base = 0, read: TreeReader = fastReader): SourcedParse {
  // A leading byte-order mark is no part of the Markdown: read without it, the
  // offsets (and the emphasis markers read at them) fall on the characters they name.
  if (text.charCodeAt(0) === 0xfeff) return parseSourced(ctx, text.slice(1), base + 1, read);
  const remark = ctx.get(remarkCtx);
  const schema = ctx.get(schemaCtx);
  const { tree, file, skip = 0 } = read(ctx, text);
  const ranges = (tree.children ?? [])
    .filter((child) => (child.position?.start?.offset ?? skip) >= skip)
    .map((child) => ({
      type: child.type,
      start: child.position?.start?.offset,
      from: (child.position?.start?.offset ?? skip - 1) - skip,
      to: (child.position?.end?.offset ?? skip - 1) - skip,
    }));
  const definitions = ranges.filter((r) => DEFINITION_TYPES.has(r.type) && r.from >= 0).map((r) => text.slice(r.from, r.to));
  const transformed = remark.runSync(tree, file) as MarkdownNode;
  const state = parserState(schema);
  state.openNode(schema.topNodeType);
  let blocks: SourcedBlock[] | null = [];
  let next = 0;
  for (const child of transformed.children ?? []) {
    // Transforms drop definitions and replace some blocks (a lone image) with
    // nodes without positions; the order of the rest is kept.
    const start = child.position?.start?.offset;
    if (start !== undefined && start < skip) continue;
    if (start !== undefined) while (next < ranges.length && ranges[next].start !== start) next++;
    else while (next < ranges.length && ranges[next].type === 'definition') next++;
    const range = ranges[next++];
    const top = state.top();
    const before = top ? (top as unknown as { content: ProseNode[] }).content.length : 0;
    state.next(child);
    const produced = top ? (top as unknown as { content: ProseNode[] }).content.slice(before) : [];
    if (!range || range.from < 0 || range.to < range.from) blocks = null;
    else blocks?.push({ nodes: produced, from: base + range.from, to: base + range.to });
  }
  const parsed = state.toDoc();
  if (blocks) {
    const count = blocks.reduce((sum, b) => sum + b.nodes.length, 0);
    let i = 0;
    const same = count === 0 || (count === parsed.childCount && blocks.every((b) => b.nodes.every((n) => n === parsed.child(i++))));
    if (!same) blocks = null;
  }
  // Uneven tables as the editor keeps them, so no transaction later replaces an unedited block.
  const doc = withEvenTables(parsed);
  if (blocks && doc !== parsed) blocks = withNodesOf(doc, blocks);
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
  /** A loaded block unchanged at its place: the next document is written on from here. */
  anchor?: boolean;
}

/** A loaded block that is no longer in the document. */
interface Deleted {
  deleted: number;
}

type Item = Piece | Deleted;

/** The writer between two blocks. */
interface WriteState {
  wrote: boolean;
  previous: number | null;
  pending: string[];
}

/** Items written from a state: their text, where each one's text lies, and the state after them. */
interface Written {
  parts: string[];
  textStart: number[];
  textEnd: number[];
  state: WriteState;
}

/**
 * Where the last document written put each of its items. The next document
 * differs from it in a few top-level nodes: only the items between the
 * unchanged blocks around them are made and written again; the text before and
 * after is taken from this one.
 */
interface Layout {
  blocks: TopBlocks;
  items: Item[];
  /** Per item: where its blocks and its text lie. */
  places: ItemPlaces;
  /** Spliced from the last document's text, so an edit costs what it changed, not a new string of the whole. */
  text: SplicedText;
}

type Serializer = (node: ProseNode) => string;

const BLANK = /^\s*$/;
const HAS_BLANK_LINE = /\n[ \t]*\n/;
const NEW_SEPARATOR = '\n\n';

/** A setext heading's underline, with the line break before it. */
const SETEXT_UNDERLINE = /\n {0,3}(?:=+|-+)[ \t]*$/;
const ATX_OPENING = /^ {0,3}#{1,6}(?:[ \t]+|$)/;

/**
 * An edit of a heading the author underlined, re-applied to its text alone and
 * followed by the underline as written: the serialiser writes such a heading
 * with "#"s, or, over several lines, with an underline as long as its longest
 * line, and neither belongs in the author's text. Empty for any other heading.
 */
function reapplyUnderlinedEdit(original: string, before: string, after: string): string[] {
  const underline = SETEXT_UNDERLINE.exec(original);
  if (!underline) return [];
  const textOf = (heading: string) => {
    const own = SETEXT_UNDERLINE.exec(heading);
    return own ? heading.slice(0, own.index) : heading.replace(ATX_OPENING, '');
  };
  return reapplyEdit(original.slice(0, underline.index), textOf(before), textOf(after)).map((text) => text + underline[0]);
}

/** How many characters differ between two texts, outside their common start and end. */
function changedLength(a: string, b: string): number {
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < shorter && a.charCodeAt(prefix) === b.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && a.charCodeAt(a.length - 1 - suffix) === b.charCodeAt(b.length - 1 - suffix)) suffix++;
  return a.length + b.length - 2 * (prefix + suffix);
}

/** True when a table lies somewhere inside `node`. */
function holdsTable(node: ProseNode): boolean {
  if (node.isTextblock || node.isLeaf) return false;
  let found = false;
  node.descendants((child) => {
    found ||= child.type.name === 'table';
    return !found && !child.isTextblock;
  });
  return found;
}

/** The lines of the definitions in `spans` of a block's text, without the quote and list markers and the indentation before them. */
function definitionsText(text: string, spans: Spans): string {
  return spans
    .map(([from, to]) => text.slice(from, to).replace(/\n$/, ''))
    .join('\n')
    .split('\n')
    .map((line) => line.replace(LINE_LEAD, ''))
    .join('\n');
}

/**
 * The spans, each with one of the blank lines around it where it stands
 * between blank lines or after one at the end: the serialiser writes one
 * blank line between blocks, where the author had one more around the span.
 */
const BLANK_LINE = /^[ \t>]*\n$/;

function withBlankAround(text: string, spans: Spans): Spans {
  let previousEnd = 0;
  return spans.map(([from, to]) => {
    const lineBefore = from > 0 ? text.lastIndexOf('\n', from - 2) + 1 : from;
    const blankBefore = lineBefore < from && BLANK_LINE.test(text.slice(lineBefore, from));
    // A blank line one span took is no other's; spans one after another share the blank line before the first.
    const free = lineBefore >= previousEnd;
    const blankAfter = BLANK_LINE.exec(text.slice(to, text.indexOf('\n', to) + 1));
    let span: readonly [number, number] = [from, to];
    if (blankBefore && blankAfter && (free || previousEnd === from)) span = [from, to + blankAfter[0].length];
    else if (blankBefore && free && to === text.length) span = [lineBefore, to];
    previousEnd = span[1];
    return span;
  });
}

/**
 * The texts `edit` makes of `original` with the lines of `hidden` taken out,
 * each with those lines put back where they were: for an edit that keeps the
 * lines where they are (a table's, cell by cell), made on the lines the
 * serialiser's text has copies of.
 */
function withLinesSetAside(original: string, hidden: Spans, edit: (shown: string) => string[]): string[] {
  if (hidden.length === 0) return edit(original);
  const parts: string[] = [];
  /** Per span: the index of the shown line it goes before, and its lines. */
  const setAside: Array<{ at: number; lines: string[] }> = [];
  let from = 0;
  let lines = 0;
  for (const [start, end] of hidden) {
    const part = original.slice(from, start);
    parts.push(part);
    for (let i = part.indexOf('\n'); i >= 0; i = part.indexOf('\n', i + 1)) lines++;
    setAside.push({ at: lines, lines: original.slice(start, end).replace(/\n$/, '').split('\n') });
    from = end;
  }
  parts.push(original.slice(from));
  let shown = parts.join('');
  // A last line set aside had no line feed: the shown text ends where the line before it does.
  if (from === original.length && !original.endsWith('\n')) shown = shown.replace(/\n$/, '');
  const count = shown.split('\n').length;
  return edit(shown)
    .map((text) => text.split('\n'))
    .filter((edited) => edited.length === count)
    .map((edited) => {
      for (let k = setAside.length - 1; k >= 0; k--) edited.splice(setAside[k].at, 0, ...setAside[k].lines);
      return edited.join('\n');
    });
}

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

/**
 * The blocks of a loaded text with the text of each and of the gaps between
 * them, gathered in the order of the text; a large text's are gathered a few
 * blocks at a time while it is parsed.
 */
export class LoadedBlocks {
  private readonly entries: Entry[] = [];
  private readonly index = new Map<ProseNode, number>();
  private lead = '';
  private position = 0;
  private oneNodeBlocks = true;
  private sourceless = false;
  /** Where each block's text starts and ends in the loaded text, and its nodes in order: the layout of the text as loaded. */
  private readonly starts: number[] = [];
  private readonly ends: number[] = [];
  private readonly nodes: ProseNode[] = [];
  private readonly items: Piece[] = [];
  private readonly childAt: number[] = [];
  private emptyText = false;

  constructor(private readonly text: string) {}

  /** Blocks that follow those added before, each with the very nodes the document holds. */
  add(blocks: readonly SourcedBlock[]): void {
    if (this.sourceless) return;
    const { text } = this;
    for (const block of blocks) {
      if (block.nodes.length > 1) this.oneNodeBlocks = false;
      if (block.nodes.length === 0) continue;
      // A block's text starts at the start of its line: its first line's indentation is part of it.
      let from = block.from;
      while (from > this.position && (text[from - 1] === ' ' || text[from - 1] === '\t')) from--;
      if (from > 0 && text[from - 1] !== '\n') from = block.from;
      const gap = text.slice(this.position, from);
      if (this.entries.length === 0) this.lead = gap;
      this.index.set(block.nodes[0], this.entries.length);
      this.entries.push({ nodes: block.nodes, text: text.slice(from, block.to), gap: this.entries.length === 0 ? '' : gap });
      const entry = this.entries[this.entries.length - 1];
      if (entry.text === '') this.emptyText = true;
      this.items.push({ entry: this.entries.length - 1, node: block.nodes[0], text: entry.text, anchor: true });
      this.childAt.push(this.nodes.length);
      this.starts.push(from);
      this.ends.push(block.to);
      this.nodes.push(...block.nodes);
      this.position = block.to;
    }
  }

  /**
   * What writing the loaded document whole would lay out: every block an
   * unchanged anchor at its place, the text as loaded. Null where that writing
   * does more than put the loaded pieces side by side (blocks of several nodes
   * or of no text, no blocks at all).
   */
  loadedLayout(schema: Schema): Layout | null {
    const { entries } = this;
    if (this.sourceless || !this.oneNodeBlocks || entries.length === 0 || this.emptyText) return null;
    // Gathered as the blocks came, so a large document's load pays nothing here for them; they are the layout's own from now on.
    return { blocks: childBlocks(schema.topNodeType.create(null, Fragment.from(this.nodes))), items: this.items, places: new ItemPlaces({ childAt: this.childAt, textStart: this.starts, textEnd: this.ends }), text: SplicedText.whole(this.text) };
  }

  /** Some part of the text could not be matched to its blocks: the document is written by the serialiser alone. */
  unsourced(): void {
    this.sourceless = true;
  }

  done(): { unsourced: boolean; entries: Entry[]; index: Map<ProseNode, number>; lead: string; tail: string; oneNodeBlocks: boolean } {
    const empty = this.entries.length === 0;
    return {
      unsourced: this.sourceless,
      entries: this.entries,
      index: this.index,
      lead: empty ? this.text : this.lead,
      tail: empty ? '' : this.text.slice(this.position),
      oneNodeBlocks: this.oneNodeBlocks,
    };
  }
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
  private definitionLines = new WeakMap<Entry, Spans>();
  /** The definitions inside loaded blocks, as lines of their own; gathered when a reading first needs them. */
  private innerDefinitions: string | null = null;
  private ownDocuments = new WeakSet<ProseNode>();
  private layout: Layout | null = null;
  /** Every loaded block became one node: the condition of writing on from the last document. */
  private oneNodeBlocks = true;
  /**
   * While a document is loaded in parts: completes the load and answers the
   * document to write for the one asked (with the rest of the text in it).
   */
  prepare: ((doc: ProseNode) => ProseNode) | null = null;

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
    const loaded = new LoadedBlocks(text);
    if (blocks) loaded.add(withNodesOf(doc, blocks));
    else loaded.unsourced();
    this.adopt(loaded, definitions, plain);
  }

  /** Takes blocks gathered from a full body text (a load in parts gathers them slice by slice) as the loaded document. */
  adopt(loaded: LoadedBlocks, definitions: string[], plain = false): void {
    this.plain = plain;
    this.fresh = new WeakMap();
    this.edited = new WeakMap();
    this.openEnded = new WeakMap();
    this.definitionLines = new WeakMap();
    this.innerDefinitions = null;
    this.layout = null;
    this.definitions = definitions.join('\n\n');
    const done = loaded.done();
    this.unsourced = done.unsourced;
    this.oneNodeBlocks = !done.unsourced && done.oneNodeBlocks;
    this.entries = done.unsourced ? [] : done.entries;
    this.index = done.unsourced ? new Map() : done.index;
    if (done.unsourced) return;
    this.lead = done.lead;
    this.tail = done.tail;
    // Writing the document as loaded then costs a comparison of its blocks, not a walk that writes them all.
    if (!plain) this.layout = loaded.loadedLayout(this.ctx.get(schemaCtx));
  }

  /**
   * Takes a new text whose blocks are those of `doc`, read with the
   * definitions of the text loaded last (only blocks without definitions were
   * read again).
   */
  reload(text: string, doc: ProseNode, blocks: SourcedBlock[]): void {
    this.load(text, doc, blocks, this.definitions ? [this.definitions] : [], this.plain);
  }

  /**
   * Where each top-level block of `doc`, the last document written, lies in
   * the text written for it; null unless every block was written as one of
   * its own.
   */
  writtenSpans(doc: ProseNode): { text: string; from: number[]; to: number[] } | null {
    const layout = this.layout;
    if (this.unsourced || !layout || layout.blocks.doc !== doc) return null;
    const from: number[] = [];
    const to: number[] = [];
    for (let j = 0; j < layout.items.length; j++) {
      const item = layout.items[j];
      if (!('node' in item)) continue;
      if (layout.places.start(j) < 0 || layout.places.child(j) !== from.length) return null;
      if (item.anchor && this.entries[item.entry!].nodes.length !== 1) return null;
      from.push(layout.places.start(j));
      to.push(layout.places.end(j));
    }
    return from.length === layout.blocks.count ? { text: layout.text.toString(), from, to } : null;
  }

  /**
   * Markdown of a document: the loaded text where blocks are unchanged. Written
   * on from the last document written, so the cost follows the edit between the
   * two, not the document's length. Null when no source is known: the
   * serialiser's own text is the document's.
   */
  serialize(blocks: TopBlocks, base: Serializer): SplicedText | null {
    if (this.unsourced || blocks.doc.type !== this.ctx.get(schemaCtx).topNodeType) return null;
    this.layout = (this.layout && this.layoutAfterEdit(this.layout, blocks, base)) ?? this.layoutWhole(blocks, base);
    return this.layout.text;
  }

  /**
   * The Markdown of a document as the editor's serialiser writes it, as a
   * version of the text written before it (set up with the editor).
   */
  textOf: ((doc: ProseNode) => SplicedText) | null = null;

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
        const underlined = node.type.name === 'heading' ? reapplyUnderlinedEdit(entry.text, before, after) : [];
        const hidden = this.definitionLinesOf(entry);
        const cells =
          node.type.name === 'table' ? reapplyTableEdit(entry.text, before, after) : holdsTable(node) ? withLinesSetAside(entry.text, withBlankAround(entry.text, hidden), (shown) => reapplyTableEdit(shown, before, after, true)) : [];
        // The edit placed as the author wrote addresses, bare, for an edit in or against one.
        const bare = withBareAutolinks(before) !== before ? reapplyEdit(entry.text, withBareAutolinks(before), withBareAutolinks(after), hidden) : [];
        const placed = [...underlined, ...cells, ...reapplyEdit(entry.text, before, after, hidden), ...bare];
        const labelled = placed.map((candidate) => withReferenceLabel(entry.text, candidate)).filter((candidate) => candidate !== null);
        text = this.faithfulCandidate([...placed, ...labelled], entry.text, after, base);
        // Written anew, the block would lose the definitions it held, which links elsewhere may use: they follow it.
        if (text === after && hidden.length > 0) text = `${after}\n\n${definitionsText(entry.text, hidden)}`;
      }
    }
    this.edited.set(node, { entry, text });
    return text;
  }

  /**
   * The lines of the link definitions inside a loaded block (in its list items
   * and quotes), which the serialiser's text of the block has nothing for.
   */
  private definitionLinesOf(entry: Entry): Spans {
    if (!entry.text.includes(']:')) return [];
    let spans = this.definitionLines.get(entry);
    if (!spans) {
      spans = definitionLineSpans(entry.text) ?? this.remarkDefinitionLines(entry.text);
      this.definitionLines.set(entry, spans);
    }
    return spans;
  }

  /** `definitionLineSpans` as remark reads the text: the lines of its definition nodes, at any depth. */
  private remarkDefinitionLines(text: string): Spans {
    const spans: Array<[number, number]> = [];
    const visit = (node: MarkdownNode) => {
      const { start, end } = node.position ?? {};
      if (node.type === 'definition' && start?.offset !== undefined && end?.offset !== undefined) {
        const from = text.lastIndexOf('\n', start.offset - 1) + 1;
        const lineEnd = text.indexOf('\n', end.offset);
        const to = lineEnd < 0 ? text.length : lineEnd + 1;
        const last = spans[spans.length - 1];
        if (last && last[1] >= from) last[1] = Math.max(last[1], to);
        else spans.push([from, to]);
      }
      for (const child of node.children ?? []) visit(child);
    };
    visit(this.ctx.get(remarkCtx).parse(text) as MarkdownNode);
    return spans;
  }

  /**
   * Of the candidates for an edited block's text, the one that changes the
   * author's text least and reads back as the block (`after`, the serialiser's
   * text of it, does). Where the serialiser's text itself does not read back as
   * the block (a space at a paragraph's end is dropped by any reading), reading
   * as that text does is enough; so is reading as that text with its autolinks
   * bare (a character typed against a bare address joins it when read again, as
   * in any text editor). `after` when no candidate changes less and reads so.
   */
  private faithfulCandidate(candidates: string[], original: string, after: string, base: Serializer): string {
    const ranked = [...new Set([...candidates, after])]
      .map((text, order) => ({ text, order, change: changedLength(original, text) }))
      .sort((x, y) => x.change - y.change || x.order - y.order);
    let targets: Set<string | null> | null = null;
    for (let i = 0; i < ranked.length; ) {
      let j = i;
      while (j < ranked.length && ranked[j].change === ranked[i].change) j++;
      const group = ranked.slice(i, j).map(({ text }) => text);
      const readings = group.map((text) => (text === after ? after : this.reading(text, base)));
      const exact = group.find((text, k) => text !== after && readings[k] === after);
      if (exact !== undefined) return exact;
      if (group.includes(after)) return after;
      targets ??= new Set([this.reading(after, base), this.reading(withBareAutolinks(after), base)]);
      const like = group.find((_text, k) => readings[k] !== null && targets!.has(readings[k]));
      if (like !== undefined) return like;
      i = j;
    }
    return after;
  }

  /** The definitions of the loaded text: those between blocks, then those inside them. */
  private allDefinitions(): string {
    if (this.innerDefinitions === null) {
      const inner: string[] = [];
      for (const entry of this.entries) {
        const spans = this.definitionLinesOf(entry);
        if (spans.length > 0) inner.push(definitionsText(entry.text, spans));
      }
      this.innerDefinitions = inner.join('\n\n');
    }
    return this.definitions && this.innerDefinitions ? `${this.definitions}\n\n${this.innerDefinitions}` : this.definitions || this.innerDefinitions;
  }

  /** What `text`, read back in this document, serialises to; null when it cannot be read as blocks. */
  private reading(text: string, base: Serializer): string | null {
    const definitions = this.allDefinitions();
    const withDefinitions = definitions ? `${text}\n\n${definitions}\n` : text;
    let parsed: SourcedParse;
    try {
      parsed = parseSourced(this.ctx, withDefinitions);
    } catch {
      return null;
    }
    if (!parsed.blocks) return null;
    const nodes = parsed.blocks.filter((b) => b.from < text.length).flatMap((b) => b.nodes);
    if (nodes.length === 0) return null;
    const doc = this.ctx.get(schemaCtx).topNodeType.create(null, Fragment.from(nodes));
    return base(doc).replace(/\n$/, '');
  }

  /** The loaded block that is the node at `i`, unchanged, when it follows the loaded block `last`. */
  private anchorAt(doc: TopBlocks, i: number, last: number): number | null {
    const k = this.index.get(doc.block(i));
    if (k === undefined || k <= last) return null;
    return this.entries[k].nodes.every((n, j) => doc.maybeBlock(i + j) === n) ? k : null;
  }

  /**
   * Lines the top-level nodes from `start` up with the loaded blocks after
   * `last`, until `stop` answers true for an anchor (its index and block) or the
   * document ends; answers the index of the anchor it stopped at, or −1.
   */
  private lineUp(
    doc: TopBlocks,
    start: number,
    last: number,
    base: Serializer,
    out: { items: Item[]; childAt: number[] },
    stop: (i: number, k: number) => boolean = () => false,
  ): number {
    let ki = last + 1;
    const anchors: Array<[number, number]> = [];
    let stoppedAt = -1;
    for (let i = start; i < doc.count; i++) {
      const k = this.anchorAt(doc, i, last);
      if (k === null) continue;
      if (stop(i, k)) {
        stoppedAt = i;
        anchors.push([i, k]);
        break;
      }
      anchors.push([i, k]);
      last = k;
      i += this.entries[k].nodes.length - 1;
    }
    if (stoppedAt < 0) anchors.push([doc.count, this.entries.length]);
    let ci = start;
    for (const [ai, ak] of anchors) {
      const run: ProseNode[] = [];
      for (let i = ci; i < ai; i++) run.push(doc.block(i));
      this.pairRun(run, ci, ki, ak, base, out);
      if (ai === stoppedAt) break;
      if (ai < doc.count) {
        out.items.push({ entry: ak, node: doc.block(ai), text: this.entries[ak].text, anchor: true });
        out.childAt.push(ai);
        ci = ai + this.entries[ak].nodes.length;
      }
      ki = ak + 1;
    }
    return stoppedAt;
  }

  /** Pairs changed nodes with the loaded blocks they replace: same type from both ends; the rest is new or deleted. */
  private pairRun(run: ProseNode[], at: number, from: number, to: number, base: Serializer, out: { items: Item[]; childAt: number[] }): void {
    const pairable = (node: ProseNode, k: number) => this.entries[k].nodes.length === 1 && this.entries[k].nodes[0].type === node.type;
    let head = 0;
    while (head < run.length && from + head < to && pairable(run[head], from + head)) head++;
    let tail = 0;
    while (tail < run.length - head && to - 1 - tail >= from + head && pairable(run[run.length - 1 - tail], to - 1 - tail)) tail++;
    const push = (item: Item, child: number) => {
      out.items.push(item);
      out.childAt.push(child);
    };
    for (let i = 0; i < head; i++) push(this.piece(run[i], from + i, base), at + i);
    for (let k = from + head; k < to - tail; k++) push({ deleted: k }, at + head);
    for (let i = head; i < run.length - tail; i++) push({ entry: null, node: run[i], text: this.freshText(run[i], base) }, at + i);
    for (let i = run.length - tail; i < run.length; i++) push(this.piece(run[i], to - (run.length - i), base), at + i);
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

  /** The separator written before a piece: the loaded gap where it follows its loaded neighbour, else one made from the gaps passed. */
  private separatorBefore(piece: Piece, state: WriteState): string {
    const own = piece.entry === null ? '' : this.entries[piece.entry].gap;
    const adjacent = piece.entry !== null && state.previous === piece.entry - 1 && state.pending.length === 0;
    return adjacent ? own : separatorFrom([...state.pending, own], !state.wrote);
  }

  /**
   * Writes items after a writer state; `offset` is where their text starts in
   * the whole output, `followed` whether a written block comes after them.
   */
  private writeItems(items: Item[], from: WriteState, offset: number, followed: boolean, base: Serializer): Written {
    // The loaded last block, when something is written after it and it would swallow that (an open fence), is written anew.
    const lastEntry = this.entries.length - 1;
    let later = followed;
    for (let i = items.length - 1; i >= 0; i--) {
      const item = items[i];
      if (!('node' in item) || item.text === '') continue;
      if (later && !this.plain && item.entry === lastEntry && item.text === this.entries[lastEntry].text && this.absorbsFollowing(this.entries[lastEntry])) {
        item.text = this.freshText(item.node, base) || item.text;
      }
      later = true;
    }
    const state: WriteState = { ...from, pending: [...from.pending] };
    const parts: string[] = [];
    const textStart: number[] = [];
    const textEnd: number[] = [];
    let length = offset;
    for (const item of items) {
      if (!('node' in item) || item.text === '') {
        const entry = 'node' in item ? item.entry : item.deleted;
        if (entry !== null && entry > 0) state.pending.push(this.entries[entry].gap);
        // A block that goes takes no definition with it: links elsewhere may use them.
        const spans = entry === null || this.plain ? [] : this.definitionLinesOf(this.entries[entry]);
        if (spans.length > 0) state.pending.push(`\n\n${definitionsText(this.entries[entry!].text, spans)}\n\n`);
        textStart.push(-1);
        textEnd.push(-1);
        continue;
      }
      const separator = this.separatorBefore(item, state);
      parts.push(separator, item.text);
      length += separator.length;
      textStart.push(length);
      length += item.text.length;
      textEnd.push(length);
      state.pending = [];
      state.wrote = true;
      state.previous = item.entry;
    }
    return { parts, textStart, textEnd, state };
  }

  /** The text after the last item; null when nothing was written at all. */
  private ending(state: WriteState): { text: string } | null {
    const parts: string[] = [];
    const leftover = state.pending.filter((g) => !BLANK.test(g));
    if (leftover.length) parts.push(separatorFrom(leftover, !state.wrote).replace(/\s+$/, ''));
    if (this.entries.length === 0) parts.push(state.wrote ? '\n' : '');
    else if (state.wrote || leftover.length) {
      // A last block that held the final line feed (an open fence) and is now followed by others: the text still ends with one.
      const lastText = this.entries[this.entries.length - 1].text;
      parts.push(state.previous !== this.entries.length - 1 && this.tail === '' && lastText.endsWith('\n') ? '\n' : this.tail);
    } else return null;
    return { text: parts.join('') };
  }

  /** The layout of a document written whole. */
  private layoutWhole(doc: TopBlocks, base: Serializer): Layout {
    const lined = { items: [] as Item[], childAt: [] as number[] };
    this.lineUp(doc, 0, -1, base, lined);
    const written = this.writeItems(lined.items, { wrote: false, previous: -1, pending: [] }, this.lead.length, false, base);
    const end = this.ending(written.state);
    // One join makes one flat string: joined piece by piece, the first edit after a load paid for flattening it.
    const pieces = [this.lead, ...written.parts];
    if (end !== null) pieces.push(end.text);
    const text = end === null ? pieces.join('').replace(/^\s+$/, '') : pieces.join('');
    const places = new ItemPlaces({ childAt: lined.childAt, textStart: written.textStart, textEnd: written.textEnd });
    return { blocks: doc, items: lined.items, places, text: SplicedText.whole(text) };
  }

  /**
   * The layout of `doc` written on from `layout`, the last document written:
   * from the last unchanged loaded block before the first changed node to the
   * first one after the last changed node that both documents line up alike.
   * Null when there is no such block before the change (the caller writes the
   * whole document).
   */
  private layoutAfterEdit(layout: Layout, doc: TopBlocks, base: Serializer): Layout | null {
    const old = layout.blocks;
    if (old.doc === doc.doc) return layout;
    if (!this.oneNodeBlocks) { (globalThis as any).nOne = ((globalThis as any).nOne ?? 0) + 1; return null; }
    (globalThis as any).nAfter = ((globalThis as any).nAfter ?? 0) + 1;
    const oldCount = old.count;
    const count = doc.count;
    const { start: same, end: sameEnd } = doc.sameEnds(old);
    if (same === oldCount && oldCount === count) return { ...layout, blocks: doc };
    // The last written anchor wholly before the first changed node, the loaded last block excepted: what
    // follows that block (a paragraph put after a closing list) may change how it and the text's end are written.
    const lastEntry = this.entries.length - 1;
    const { places } = layout;
    let a = places.firstFrom(same) - 1;
    for (; a >= 0; a--) {
      const item = layout.items[a];
      if ('node' in item && item.anchor && item.entry !== lastEntry && places.end(a) >= 0 && places.child(a) + this.entries[item.entry!].nodes.length <= same) break;
    }
    if (a < 0) return null;
    const after = layout.items[a] as Piece;
    const shift = count - oldCount;
    // The first anchor among the unchanged last nodes that was a written anchor of the last document too.
    let b = -1;
    const stop = (i: number, k: number) => {
      if (i < count - sameEnd) return false;
      for (let j = places.firstFrom(i - shift); j < layout.items.length && places.child(j) === i - shift; j++) {
        const item = layout.items[j];
        if ('node' in item && item.anchor && item.entry === k && places.start(j) >= 0) {
          b = j;
          return true;
        }
      }
      return false;
    };
    const lined = { items: [] as Item[], childAt: [] as number[] };
    this.lineUp(doc, places.child(a) + this.entries[after.entry!].nodes.length, after.entry!, base, lined, stop);
    const from: WriteState = { wrote: true, previous: after.entry, pending: [] };
    const written = this.writeItems(lined.items, from, places.end(a), b >= 0, base);
    const inserted = written.parts.join('');
    let text: SplicedText;
    let end = layout.items.length;
    let moved = 0;
    if (b < 0) {
      const ending = this.ending(written.state);
      if (ending === null) return null;
      text = layout.text.spliced(places.end(a), layout.text.length, inserted + ending.text);
    } else {
      const separator = this.separatorBefore(layout.items[b] as Piece, written.state);
      moved = places.end(a) + inserted.length + separator.length - places.start(b);
      text = layout.text.spliced(places.end(a), places.start(b), inserted + separator);
      end = b;
    }
    // The last layout is given up for this one, so its lists are reused: the items after the change
    // only move, and copying a large document's lists after every pause in typing cost tens of milliseconds.
    places.replace(a + 1, end, { childAt: lined.childAt, textStart: written.textStart, textEnd: written.textEnd }, shift, moved);
    return { blocks: doc, items: replaced(layout.items, a + 1, end, lined.items), places, text };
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
const serializerPlugin = (read: DocumentBlocks): MilkdownPlugin => (ctx) => {
  ctx.inject(blockSourceCtx, null);
  return async () => {
    await ctx.wait(SerializerReady);
    const base = ctx.get(serializerCtx);
    const source = new BlockSource(ctx);
    ctx.set(blockSourceCtx, source);
    source.textOf = (asked: ProseNode) => {
      const node = source.prepare ? source.prepare(asked) : asked;
      return (source.isOwnDocument(node) && source.serialize(read.blocks(node), base)) || SplicedText.whole(base(read.flatten(node)));
    };
    ctx.set(serializerCtx, (asked: ProseNode) => source.textOf!(asked).toString());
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

/**
 * How the writer reads a document's top-level blocks: the writer works on
 * blocks, and the grouping that large documents use is not its concern.
 */
export interface DocumentBlocks {
  /** The blocks in order, read in place. */
  blocks: (doc: ProseNode) => TopBlocks;
  /** The document with its blocks as its children. */
  flatten: (doc: ProseNode) => ProseNode;
}

export function blockSourcePlugins(read: DocumentBlocks = { blocks: childBlocks, flatten: (doc) => doc }): MilkdownPlugin[] {
  return [serializerPlugin(read), documentTracker].flat();
}
