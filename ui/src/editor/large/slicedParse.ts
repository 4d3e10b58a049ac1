// A large body parsed in slices: the blocks of consecutive slices joined into
// one document, and the heading ids the whole document would have had. Both the
// parse in one go and the load in parts build on it.
import type { Ctx } from '@milkdown/kit/ctx';
import { schemaCtx } from '@milkdown/kit/core';
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { headingIdGenerator, headingSchema } from '@milkdown/kit/preset/commonmark';
import { headingIdNamer } from '../syncPlugins';
import { fastReader, parseSourced, type SourcedBlock, type SourcedParse, type TreeReader } from '../markdown/blockSource';

/** The blocks of consecutive slices of one text, parsed one slice at a time. */
export class SlicedParse {
  readonly nodes: ProseNode[] = [];
  blocks: SourcedBlock[] | null = [];
  readonly definitions: string[] = [];
  /** Where the next slice starts in the text. */
  base = 0;

  constructor(
    private readonly ctx: Ctx,
    private readonly read: TreeReader = fastReader,
  ) {}

  add(slice: string): void {
    const part = parseSourced(this.ctx, slice, this.base, this.read);
    if (part.blocks && this.blocks) {
      this.blocks.push(...part.blocks);
      for (const block of part.blocks) this.nodes.push(...block.nodes);
    } else {
      this.blocks = null;
      part.doc.content.forEach((node) => {
        this.nodes.push(node);
      });
    }
    this.definitions.push(...part.definitions);
    this.base += slice.length;
  }

  /** The document of the slices so far (heading ids not given yet). */
  result(): SourcedParse {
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
