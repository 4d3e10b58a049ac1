// A large document shows its first screens at once. Its first slices are parsed
// and shown, the window paints, and the rest is parsed a few slices per task
// (as many as fit in a short time, so the page answers between them) and put
// after them in one step that is not part of the undo history.
//
// Until the rest is in, the editor holds part of the document; nothing may read
// that part as the whole. Every reader of the Markdown goes through the block
// source, which first completes the load (parsing what is left at once) and
// writes any document of the loading time as it is with the rest after it. So a
// save, a dirtiness check or a switch to source mode during the load sees the
// whole text. Ctrl+End completes the load too, so it reaches the real end.
import type { Ctx } from '@milkdown/kit/ctx';
import { editorStateOptionsCtx, editorViewCtx, prosePluginsCtx, schemaCtx } from '@milkdown/kit/core';
import { Fragment, Slice, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { EditorState, Plugin, PluginKey } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { headingIdGenerator, headingSchema } from '@milkdown/kit/preset/commonmark';
import { GROUP_SIZE, groupType, groupedDocument } from './blockGroups';
import { estimateHeightsAhead } from './lazyBlocks';
import { countBlocksAhead } from '../documentCounts';
import { LoadedBlocks, blockSourceCtx, readerWithDefinitions, withNodesOf, type BlockSource, type SourcedParse } from '../markdown/blockSource';
import { collectDefinitions, collectDefinitionsInTurns, type LinkDefinitions } from '../markdown/linkDefinitions';
import { SlicedParse, headingIdGiver, withHeadingIds } from './slicedParse';
import { readPendingSelection } from '../pendingSelection';
import { HEADING_IDS_GIVEN } from '../syncPlugins';
import { commentOnlyParagraphs, hiddenCommentsKey, type KnownComments } from '../hiddenComments';

/** Bodies shorter than this are parsed whole before they are shown. */
export const PROGRESSIVE_MIN_CHARS = 256 * 1024;
/** Text parsed before the first paint: about a screen of it (the first slice is cut near this size); its parse and its drawing are what the first screen waits for. */
export const HEAD_CHARS = 4 * 1024;
/** Parsing of the rest stops for the page's turn once a task has taken this long. */
export const STEP_BUDGET_MS = 20;
/** Name of the performance measure of the rest of a load. */
export const REST_MEASURE = 'vaxel-parse-rest';
/** Name of the performance measure of each task that parses slices of the rest (the benchmarks name long tasks by it). */
export const REST_STEP_MEASURE = 'vaxel-rest-step';
/** Names of the performance measures of the first part: its parse, and building and drawing its state. */
export const FIRST_PARSE_MEASURE = 'vaxel-first-parse';
export const FIRST_STATE_MEASURE = 'vaxel-first-state';
/** Name of the performance mark of the frame painted after the rest went in (for the benchmarks). */
export const REST_PAINTED_MARK = 'vaxel-rest-painted';

/** What a load in parts tells its caller when the rest is in. */
export interface LoadCompletion {
  /** The editor's document just before the rest went in, and just after. */
  before: ProseNode;
  after: ProseNode;
}

interface RestState {
  /** Where the rest goes in this state's document: after the first part and what was added after it. */
  at: number;
}

const restKey = new PluginKey<RestState | null>('vaxel-progressive-load');
/** Where the rest goes in the document a state starts with. */
const startAt = new WeakMap<ProseNode, number>();
/** Where the rest goes in each document of the loading time. */
const restAt = new WeakMap<ProseNode, number>();

/** True while the document of `state` is still missing its rest. */
export function loadingRest(state: EditorState): boolean {
  return !!restKey.getState(state);
}

/** Keeps the place of the rest through edits made while it loads. */
export const progressiveLoadPlugin = $prose(
  () =>
    new Plugin<RestState | null>({
      key: restKey,
      state: {
        init: (_config, state) => {
          const at = startAt.get(state.doc);
          if (at === undefined) return null;
          restAt.set(state.doc, at);
          return { at };
        },
        apply: (tr, value) => {
          if (!value || tr.getMeta(restKey) === 'done') return null;
          if (!tr.docChanged) return value;
          // Text put at the very end of the first part stays before the rest.
          const at = tr.mapping.map(value.at, 1);
          restAt.set(tr.doc, at);
          return { at };
        },
      },
      props: {
        handleKeyDown: (view, event) => {
          // Ctrl+End goes to the end of the whole document, so the rest must be in first.
          if ((event.ctrlKey || event.metaKey) && event.key === 'End' && restKey.getState(view.state)) finishRestLoad(view);
          return false;
        },
        // For the end-to-end tests: the whole document is in once this is gone.
        attributes: (state): Record<string, string> => (restKey.getState(state) ? { 'data-loading': 'true' } : {}),
      },
    }),
);

/** Keys of the plug-ins that mend tables after every change. */
const TABLE_MENDERS = ['MILKDOWN_KEEP_TABLE_ALIGN_PLUGIN$', 'selectingCells$'];

/**
 * The rest of a document goes in as read, as a document loaded whole does: its
 * tables are not walked for mending (the reading already evened their rows),
 * which would cost a walk of every node of the rest in the task that puts it in.
 * Called once after the editor is built.
 */
export function leaveRestTablesAsRead(view: EditorView): void {
  for (const plugin of view.state.plugins) {
    const key = (plugin as unknown as { key: string }).key;
    const mend = plugin.spec.appendTransaction;
    if (!mend || !TABLE_MENDERS.some((name) => key.startsWith(name))) continue;
    plugin.spec.appendTransaction = (transactions, old, state) =>
      transactions.every((tr) => tr.getMeta(restKey) === 'done') ? null : mend.call(plugin, transactions, old, state);
  }
}

/** Slices remark reads (the fast reader leaves footnotes and carriage returns to it) cost several times as much per character. */
const SLOW_READ = /\[\^|\r/;

/**
 * What the slices of a load cost per character, learnt as they are parsed, kept
 * apart for those read by remark: the guess for a slice is the dearest of the
 * last few of its kind, so one cheap slice does not let a dear one start late in a task.
 */
export class SliceCosts {
  private readonly perChar = { fast: 0, slow: 0 };

  guess(slice: string): { cost: number; slow: boolean } {
    const slow = SLOW_READ.test(slice);
    return { cost: (slow ? this.perChar.slow || this.perChar.fast * 4 : this.perChar.fast) * slice.length, slow };
  }

  learn(slow: boolean, length: number, ms: number): void {
    const kind = slow ? 'slow' : 'fast';
    const measured = ms / Math.max(1, length);
    // Up at once, down by halves: the guess follows a dearer stretch of text at once and forgets it over a few slices.
    this.perChar[kind] = Math.max(measured, (this.perChar[kind] + measured) / 2);
  }
}

/**
 * One load in parts: the slices still to parse and what was parsed. Each
 * slice's blocks are made ready to go in as it is parsed (heading ids given,
 * put into groups, their source text recorded), so that putting the rest in
 * costs no walk of the whole document.
 */
class RestLoad {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private rest: Fragment | null = null;
  private readonly complete = new WeakMap<ProseNode, ProseNode>();
  private cancelled = false;
  private readonly started = performance.now();
  /** Heading ids of the whole document, given to the rest's blocks as they come (after the first part's). */
  private readonly giveIds: (node: ProseNode) => ProseNode;
  /** Top-level nodes of the parse taken so far, and source blocks. */
  private takenNodes: number;
  private takenBlocks: number;
  private readonly loaded: LoadedBlocks;
  /** Full groups of the rest, and the blocks that will start the next one. */
  private readonly groups: ProseNode[] = [];
  private loose: ProseNode[] = [];
  /** Size of those groups, and where their comment-only paragraphs lie, counted from the start of the rest. */
  private groupsSize = 0;
  private readonly comments: number[] = [];
  private readonly costs = new SliceCosts();

  constructor(
    private readonly ctx: Ctx,
    private readonly view: EditorView,
    private readonly source: BlockSource | null,
    text: string,
    private readonly slices: Iterator<string>,
    private readonly parsed: SlicedParse,
    private readonly first: ProseNode,
    /** The next slice to parse, already cut; null once all are parsed. */
    private next: string | null,
    private readonly done: (completion: LoadCompletion) => void,
  ) {
    this.giveIds = headingIdGiver(ctx);
    // The first part as shown, with its ids: they stay, as an id depends only on the headings before it.
    first.forEach((node) => void this.giveIds(node));
    this.loaded = new LoadedBlocks(text);
    this.takenNodes = first.childCount;
    this.takenBlocks = parsed.blocks?.length ?? 0;
    if (parsed.blocks) this.loaded.add(withNodesOf(first, parsed.blocks));
    else this.loaded.unsourced();
  }

  start(): void {
    if (this.source) this.source.prepare = (doc) => this.whole(doc);
    this.schedule();
  }

  cancel(): void {
    this.cancelled = true;
    clearTimeout(this.timer);
    if (this.source) this.source.prepare = null;
  }

  private schedule(): void {
    this.timer = setTimeout(() => this.step(), 0);
  }

  /** Parses slices until the task's time is used; the rest goes in after the last one. */
  private step(): void {
    if (this.cancelled || this.rest) return;
    if (this.view.isDestroyed) return this.cancel();
    const started = performance.now();
    for (let parsed = 0; this.next !== null; parsed++) {
      // Every task parses one slice at least; another only when its guessed cost fits what is left of the budget.
      const { cost, slow } = this.costs.guess(this.next);
      if (parsed > 0 && performance.now() - started + cost > STEP_BUDGET_MS) break;
      const sliceStarted = performance.now();
      const length = this.next.length;
      this.parseNext();
      this.costs.learn(slow, length, performance.now() - sliceStarted);
    }
    performance.measure(REST_STEP_MEASURE, { start: started });
    // The rest goes in in a task of its own: it costs as much as a step.
    if (this.next !== null) this.schedule();
    else this.timer = setTimeout(() => this.finish(), 0);
  }

  /** Parses the next slice and cuts the one after it. */
  private parseNext(): void {
    if (this.next === null) return;
    this.parsed.add(this.next);
    const after = this.slices.next();
    this.next = after.done ? null : after.value;
    // A list that ends the last slice is held back for a slice that may go on with it: there is none.
    if (this.next === null) this.parsed.close();
    this.takeParsed();
  }

  /** Makes the blocks parsed since the last call ready to go in: ids, groups, source text. */
  private takeParsed(): void {
    const { nodes, blocks } = this.parsed;
    const ready: ProseNode[] = [];
    for (let i = this.takenNodes; i < nodes.length; i++) ready.push(this.giveIds(nodes[i]));
    this.takenNodes = nodes.length;
    if (blocks) {
      // The parse's nodes are its blocks' nodes, in order.
      let at = 0;
      this.loaded.add(blocks.slice(this.takenBlocks).map((block) => ({ ...block, nodes: block.nodes.map(() => ready[at++]) })));
      this.takenBlocks = blocks.length;
    } else this.loaded.unsourced();
    let loose = this.loose.concat(ready);
    for (; loose.length >= GROUP_SIZE; loose = loose.slice(GROUP_SIZE)) this.addGroup(loose.slice(0, GROUP_SIZE));
    this.loose = loose;
  }

  private addGroup(blocks: ProseNode[]): void {
    const group = groupType(this.ctx).create(null, Fragment.from(blocks));
    for (const pos of commentOnlyParagraphs(group)) this.comments.push(this.groupsSize + 1 + pos);
    estimateHeightsAhead(this.view.state, [group]);
    countBlocksAhead(blocks);
    this.groups.push(group);
    this.groupsSize += group.nodeSize;
  }

  /** True when the headings before the rest in `doc` would name the rest's headings as those of the first part did. */
  private sameHeadingsBefore(doc: ProseNode, at: number): boolean {
    const headingType = headingSchema.type(this.ctx);
    const idOf = this.ctx.get(headingIdGenerator.key);
    const names = (node: ProseNode, from: number, to: number) => {
      const found: string[] = [];
      node.nodesBetween(from, to, (child) => {
        if (child.type === headingType) {
          if (child.textContent.trim().length > 0) found.push(idOf(child));
          return false;
        }
        return !child.isTextblock;
      });
      return found;
    };
    const before = names(doc, 0, at);
    const shown = names(this.first, 0, this.first.content.size);
    return before.length === shown.length && before.every((name, i) => name === shown[i]);
  }

  /** Parses what is left now and puts the rest in. */
  finish(): void {
    if (this.cancelled || this.rest) return;
    clearTimeout(this.timer);
    let mark = performance.now();
    const part = (name: string) => {
      performance.measure(`vaxel-rest-${name}`, { start: mark, end: (mark = performance.now()) });
    };
    while (this.next !== null) this.parseNext();
    part('parse');
    if (this.loose.length) this.addGroup(this.loose);
    this.loose = [];
    this.source?.adopt(this.loaded, this.parsed.definitions);
    const rest = Fragment.from(this.groups);
    this.rest = rest;
    part('assemble');
    performance.measure(REST_MEASURE, { start: this.started, end: performance.now() });
    readPendingSelection(this.view);
    const { state } = this.view;
    const at = restKey.getState(state)?.at ?? state.doc.content.size;
    const known: KnownComments = { from: at, to: at + rest.size, paragraphs: this.comments.map((pos) => at + pos) };
    const tr = state.tr.insert(at, rest).setMeta('addToHistory', false).setMeta(restKey, 'done').setMeta(hiddenCommentsKey, known);
    // The rest's ids follow from the first part's headings; an edit of those during the load has them checked over the whole document.
    if (this.sameHeadingsBefore(state.doc, at)) tr.setMeta(HEADING_IDS_GIVEN, true);
    part('step');
    this.view.dispatch(tr);
    part('dispatch');
    requestAnimationFrame(() => setTimeout(() => performance.mark(REST_PAINTED_MARK), 0));
    this.complete.set(state.doc, this.view.state.doc);
    const after = this.view.state.doc;
    this.source?.addOwnDocument(after);
    this.done({ before: state.doc, after });
    part('done');
  }

  /** A document of the loading time with the rest in its place; any other as it is. */
  private whole(doc: ProseNode): ProseNode {
    if (!this.rest) this.finish();
    const rest = this.rest;
    const at = restAt.get(doc);
    if (!rest || at === undefined) return doc;
    let whole = this.complete.get(doc);
    if (!whole) {
      whole = doc.replace(at, at, new Slice(rest, 0, 0));
      this.complete.set(doc, whole);
      this.source?.addOwnDocument(whole);
    }
    return whole;
  }
}

const loads = new WeakMap<EditorView, RestLoad>();

/** What of a body's load in parts is done before it, while the page keeps its turns. */
export interface PreparedText {
  body: string;
  definitions: LinkDefinitions | null;
  /** The first part, parsed ahead in a task of its own for one editor; taken by the load that uses it. */
  head?: PreparedHead | null;
}

/** The first part of a body, parsed: what the first screen shows, and where the rest starts. */
export interface PreparedHead {
  /** The editor it was parsed for: nodes of one editor's schema are nothing to another. */
  ctx: Ctx;
  slices: Iterator<string>;
  parsed: SlicedParse;
  /** The first slice of the rest, already cut. */
  next: string;
  first: SourcedParse;
  /** The first part with its heading ids. */
  firstDoc: ProseNode;
}

/**
 * Collects the definitions of a body that will be loaded in parts, a few
 * thousand lines per call of `turn`: they are the one thing that walks the
 * whole text before the first screen can be parsed. Null for a smaller body.
 */
export async function prepareLoadInParts(body: string, turn: () => Promise<void>): Promise<PreparedText | null> {
  if (body.length < PROGRESSIVE_MIN_CHARS) return null;
  return { body, definitions: await collectDefinitionsInTurns(body, turn) };
}

/**
 * Parses the first part of a body: slices up to HEAD_CHARS (the rest is cut
 * as it is parsed). Null when the slices end within it: the body is loaded whole then.
 */
export function parseHead(ctx: Ctx, slices: Iterator<string>, definitions: LinkDefinitions | null): PreparedHead | null {
  const parsing = performance.now();
  const head: string[] = [];
  let next: IteratorResult<string> = slices.next();
  for (let chars = 0; !next.done && chars < HEAD_CHARS; next = slices.next()) {
    head.push(next.value);
    chars += next.value.length;
  }
  if (next.done) return null;
  const parsed = new SlicedParse(ctx, readerWithDefinitions(definitions));
  for (const slice of head) parsed.add(slice);
  const first = parsed.result();
  const firstDoc = withHeadingIds(ctx, first.doc);
  performance.measure(FIRST_PARSE_MEASURE, { start: parsing });
  return { ctx, slices, parsed, next: next.value, first, firstDoc };
}

/** Stops the load in parts of a view, if one is under way (its document is being replaced). */
export function cancelRestLoad(view: EditorView): void {
  loads.get(view)?.cancel();
  loads.delete(view);
}

/** Completes the load in parts of a view now, if one is under way. */
export function finishRestLoad(view: EditorView): void {
  loads.get(view)?.finish();
}

/**
 * Shows a large body's first slices as a fresh editor state and loads the rest
 * after the first paint. False when the body is not worth it (too small, or
 * not cut into enough slices); the caller loads it whole then. A first part
 * parsed ahead for this editor and body (`prepared.head`) is shown as it is.
 */
export function loadInParts(
  ctx: Ctx,
  text: string,
  slices: Iterator<string>,
  done: (completion: LoadCompletion) => void,
  prepared: PreparedText | null = null,
): boolean {
  if (text.length < PROGRESSIVE_MIN_CHARS) return false;
  const ahead = prepared && prepared.body === text ? prepared.head : null;
  // Its slices and parse go on with the rest of this load: no other load may take them.
  if (prepared) prepared.head = null;
  const head =
    ahead && ahead.ctx === ctx ? ahead : parseHead(ctx, slices, prepared && prepared.body === text ? prepared.definitions : collectDefinitions(text));
  if (!head) return false;
  const view = ctx.get(editorViewCtx);
  cancelRestLoad(view);
  const { parsed, first, firstDoc } = head;
  const building = performance.now();
  const source = ctx.isInjected(blockSourceCtx) ? ctx.get(blockSourceCtx) : null;
  // The first part as the loaded text until the rest is in: typing in it is typing in Markdown.
  source?.load(text.slice(0, parsed.base), firstDoc, first.blocks && withNodesOf(firstDoc, first.blocks), first.definitions);
  const shown = groupedDocument(firstDoc, groupType(ctx), GROUP_SIZE, 0);
  startAt.set(shown, shown.content.size);
  const options = ctx.get(editorStateOptionsCtx)({ schema: ctx.get(schemaCtx), doc: shown, plugins: ctx.get(prosePluginsCtx) });
  view.updateState(EditorState.create(options));
  performance.measure(FIRST_STATE_MEASURE, { start: building });
  const load = new RestLoad(ctx, view, source, text, head.slices, parsed, firstDoc, head.next, done);
  loads.set(view, load);
  load.start();
  return true;
}
