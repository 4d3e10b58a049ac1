// A large body parsed in slices: the blocks of consecutive slices joined into
// one document, and the heading ids the whole document would have had. Both the
// parse in one go and the load in parts build on it.
import type { Ctx } from '@milkdown/kit/ctx';
import { schemaCtx } from '@milkdown/kit/core';
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { headingIdGenerator, headingSchema } from '@milkdown/kit/preset/commonmark';
import { headingIdNamer } from '../syncPlugins';
import { fastReader, parseSourced, type SourcedBlock, type SourcedParse, type TreeReader } from '../markdown/blockSource';
import { ListRuns, continuedBy, isList, startsWithItem } from './listRuns';

/** The list that ended the last slice, held back while the next slice may go on with it. */
interface OpenList {
  runs: ListRuns;
  from: number;
  to: number;
  /** A blank line ends the slice: the list is loose if the next slice goes on with it. */
  blankAfter: boolean;
}

const ENDS_WITH_BLANK_LINE = /(?:^|\n)[ \t\r]*\n$/;
/** In the blanks after a block, from its last line's end: a blank line. */
const BLANK_LINE_AFTER = /\n[ \t\r]*\n/;

/**
 * The blocks of consecutive slices of one text, parsed one slice at a time. A
 * list that ends a slice is held back until the next slice shows whether it goes
 * on (the slicer cut it before one of its items): `nodes` and `blocks` gain it
 * then, or at `close`.
 */
export class SlicedParse {
  readonly nodes: ProseNode[] = [];
  blocks: SourcedBlock[] | null = [];
  readonly definitions: string[] = [];
  /** Where the next slice starts in the text. */
  base = 0;
  private open: OpenList | null = null;

  constructor(
    private readonly ctx: Ctx,
    private readonly read: TreeReader = fastReader,
  ) {}

  add(slice: string): void {
    const base = this.base;
    const part = parseSourced(this.ctx, slice, base, this.read);
    this.definitions.push(...part.definitions);
    this.base += slice.length;
    // The slice's blocks, or its nodes alone when they could not be matched to the text.
    const blocks: SourcedBlock[] = part.blocks ?? [];
    if (!part.blocks) part.doc.content.forEach((node) => void blocks.push({ nodes: [node], from: -1, to: -1 }));
    if (!part.blocks) this.blocks = null;
    let from = 0;
    const first = blocks[0];
    if (this.open && first?.nodes.length === 1 && (first.from === base || first.from < 0) && startsWithItem(slice) && continuedBy(this.open.runs.first, first.nodes[0])) {
      this.open.runs.add(first.nodes[0], this.open.blankAfter);
      this.open.to = first.to;
      from = 1;
    }
    if (from < blocks.length) this.close();
    for (let i = from; i < blocks.length; i++) {
      const block = blocks[i];
      if (i === blocks.length - 1 && block.nodes.length === 1 && isList(block.nodes[0])) this.open = { runs: new ListRuns(block.nodes[0]), from: block.from, to: block.to, blankAfter: false };
      else this.push(block);
    }
    if (!this.open) return;
    // Only blank lines may lie between a list and the item that goes on with it.
    if (this.open.to >= 0 && slice.slice(this.open.to - base).trim() !== '') this.close();
    // Blank lines the list's range takes in (a fence left open in its last item holds them) lie in it, not after it.
    else this.open.blankAfter = this.open.to >= 0 ? BLANK_LINE_AFTER.test(slice.slice(this.open.to - base)) : ENDS_WITH_BLANK_LINE.test(slice);
  }

  /** The list held back goes in: no slice goes on with it. */
  close(): void {
    if (!this.open) return;
    const { runs, from, to } = this.open;
    this.open = null;
    this.push({ nodes: [runs.list()], from, to });
  }

  private push(block: SourcedBlock): void {
    this.nodes.push(...block.nodes);
    this.blocks?.push(block);
  }

  /** The document of the slices so far (heading ids not given yet); no slice may go on with its last list. */
  result(): SourcedParse {
    this.close();
    // A fragment keeps the array it is made from: given `nodes` itself, the document would grow with every later slice.
    return { doc: this.ctx.get(schemaCtx).topNodeType.create(null, Fragment.from(this.nodes.slice())), blocks: this.blocks, definitions: this.definitions };
  }
}

/**
 * Gives every heading the id the preset's heading-id plug-in would give it (the
 * generator's id, "-#n" for the n-th repeat, none for an empty heading). The
 * plug-in otherwise sets them after loading in one transaction of one step per
 * heading, and each step copies the top level: quadratic on large documents.
 */
export function withHeadingIds(ctx: Ctx, doc: ProseNode): ProseNode {
  return headingIdGiver(ctx)(doc);
}

/**
 * `withHeadingIds` for a document given a few top-level blocks at a time, in
 * order: each call gives ids to a node's headings as they follow those of the
 * nodes given before (a node whose ids are right comes back as it was).
 */
export function headingIdGiver(ctx: Ctx): (node: ProseNode) => ProseNode {
  const headingType = headingSchema.type(ctx);
  const idFor = headingIdNamer(ctx.get(headingIdGenerator.key));
  const visit = (node: ProseNode): ProseNode => {
    if (node.type === headingType) {
      const id = idFor(node);
      return id !== null && id !== node.attrs.id ? node.type.create({ ...node.attrs, id }, node.content, node.marks) : node;
    }
    if (node.isTextblock || node.isLeaf) return node;
    let changed = false;
    const children: ProseNode[] = [];
    node.forEach((child) => {
      const next = visit(child);
      if (next !== child) changed = true;
      children.push(next);
    });
    return changed ? node.copy(Fragment.from(children)) : node;
  };
  return visit;
}
