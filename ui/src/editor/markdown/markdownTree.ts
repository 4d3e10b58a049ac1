// A fast reading of Markdown into the same syntax tree the editor's remark
// parser builds. remark's tokeniser takes seconds on a megabyte; markdown-it
// reads it in a tenth of that, and its tokens are turned here into the tree
// remark would give: the same nodes and fields, reference links resolved as the
// editor's transforms resolve them, GFM autolink literals found by remark's own
// transform. Every top-level node carries its source offsets, which the
// block-source writer depends on. Texts with constructs this reading does not
// reproduce exactly are left to remark (`null`).
import type markdownItParser from 'markdown-it';
import type { MarkdownIt, Token } from 'markdown-it';
import { gfmAutolinkLiteralFromMarkdown } from 'mdast-util-gfm-autolink-literal';
import { editorMarkdownRules } from './markdownItRules';

/** A node of the syntax tree, as the editor's transforms and parser read it. */
export interface TreeNode {
  type: string;
  children?: TreeNode[];
  value?: string;
  position?: { start: { offset: number }; end: { offset: number } };
  [field: string]: unknown;
}

/** What remark's emphasis-marker step reads: the character at the node's start in the file. */
export interface MarkdownTree {
  tree: TreeNode;
  /** The text to hand the transforms as the file: the source with the marker characters after it. */
  file: string;
}

/**
 * Footnotes (placed and named differently by markdown-it), carriage returns
 * (its line numbers would no longer match the text) and a leading byte-order
 * mark (which remark skips) are left to remark.
 */
const UNSUPPORTED = /\[\^|\r|^\uFEFF/;
/** The same, for a text known to use no footnote: "[^" is then plain text to both readers. */
const UNSUPPORTED_WITHOUT_FOOTNOTES = /\r|^\uFEFF/;

/** What the editor's remark reads besides CommonMark and GFM. */
export interface TreeOptions {
  dollarMath: boolean;
  /**
   * False when the whole text defines no footnote this text could call: remark
   * reads a "[^x]" without a definition as text, as markdown-it does.
   */
  footnotes?: boolean;
}

// markdown-it is a module of its own: an empty window reads no Markdown, so it
// comes after the first screen, and whatever reads a document waits for it first.
let parserFactory: typeof markdownItParser | null = null;
let parserLoad: Promise<void> | null = null;

/** Loads the fast reader's parser; a document read before it resolves is read by remark. */
export function loadMarkdownReader(): Promise<void> {
  parserLoad ??= import('markdown-it').then((module) => {
    parserFactory = module.default;
  });
  return parserLoad;
}

/** True once `loadMarkdownReader` has brought the parser. */
export function markdownReaderLoaded(): boolean {
  return parserFactory !== null;
}

const instances = new Map<boolean, MarkdownIt>();

function markdownIt(options: TreeOptions): MarkdownIt {
  const known = instances.get(options.dollarMath);
  if (known) return known;
  if (!parserFactory) throw new Error('vaxel: the Markdown reader is still loading');
  const markdownItParser = parserFactory;
  const md = markdownItParser('default', { html: true, linkify: false, typographer: false });
  // The tree keeps destinations as written (decoded, not percent-encoded) and refuses none.
  md.normalizeLink = (url) => url;
  md.normalizeLinkText = (url) => url;
  md.validateLink = () => true;
  editorMarkdownRules(md, options.dollarMath);
  instances.set(options.dollarMath, md);
  return md;
}

/**
 * The editor's markdown-it, for readers of parts of a text (its block structure
 * does not depend on the options). Only once `loadMarkdownReader` resolved.
 */
export function editorMarkdownIt(): MarkdownIt {
  return markdownIt({ dollarMath: true });
}

const autolinkLiterals = gfmAutolinkLiteralFromMarkdown().transforms?.[0];

/** Start offset of every line of `text`. */
function lineStarts(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

const BLANK_LINE = /^[ \t]*$/;
/** Where a GFM literal autolink can begin: "www.", a scheme, or an e-mail address's "@". */
const AUTOLINK_START = /www\.|https?:\/\/|@/i;
/** A closing fence after the markers of the containers it is in. */
const CONTAINED_CLOSING_FENCE = /^[ \t>]*(`{3,}|~{3,})[ \t]*$/;

/** Raw HTML blocks that run to an end marker, across blank lines: the marker of each. */
export const RAW_HTML: Array<[RegExp, RegExp]> = [
  [/^<(?:script|pre|style|textarea)(?:[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<![A-Za-z]/, />/],
  [/^<!\[CDATA\[/, /\]\]>/],
];

/** True for the content of a raw HTML block that runs to an end marker and has none. */
function leftOpen(html: string): boolean {
  const content = html.replace(/^[ \t]+/, '');
  const raw = RAW_HTML.find(([open]) => open.test(content));
  return raw !== undefined && !raw[1].test(content);
}

/** Turns the token stream into the tree. */
class TreeBuilder {
  private readonly starts: number[];
  /** Emphasis and strong point at these offsets past the text: "*" then "_". */
  private readonly markerAt: Partial<Record<string, number>>;

  constructor(
    private readonly md: MarkdownIt,
    private readonly text: string,
  ) {
    this.starts = lineStarts(text);
    this.markerAt = { '*': text.length, _: text.length + 1 };
  }

  /** Lines as markdown-it counts them: a line end ends the last one. */
  private get lineCount(): number {
    return this.text.endsWith('\n') ? this.starts.length - 1 : this.starts.length;
  }

  private line(n: number): string {
    return this.text.slice(this.starts[n], this.lineEnd(n));
  }

  private lineEnd(n: number): number {
    return n + 1 < this.starts.length ? this.starts[n + 1] - 1 : this.text.length;
  }

  /** Source offsets of a top-level block: its first non-blank character to the end of its last non-blank line. */
  private position(tokens: Token[], i: number): TreeNode['position'] {
    const token = tokens[i];
    const [first, next] = token.map!;
    let last = next - 1;
    while (last > first && BLANK_LINE.test(this.line(last))) last--;
    let end = this.lineEnd(last);
    // A block that ends with a fence or raw HTML left open holds the blank lines before its end, or the rest of the text.
    // (Left open in a quote, it ends at the end of the quote's last line even then.)
    const open = this.openEnd(tokens, i);
    if (open) end = next >= this.lineCount && open !== 'quoted' ? this.text.length : this.lineEnd(next - 1);
    const lead = /^[ \t]*/.exec(this.line(first))![0].length;
    const start = this.starts[first] + (token.type === 'code_block' ? 0 : lead);
    return { start: { offset: start }, end: { offset: end } };
  }

  /** Whether a fenced code block ends with its closing fence, rather than with its container or the text. */
  private fenceClosed(token: Token): boolean {
    const [first, next] = token.map!;
    const lines = token.content.split('\n').length - 1;
    if (lines === next - first - 1) return false;
    // A last line without its line end reads one line short, closing fence or not.
    if (next < this.starts.length || this.text.endsWith('\n')) return true;
    const found = CONTAINED_CLOSING_FENCE.exec(this.line(next - 1));
    return found !== null && found[1][0] === token.markup[0] && found[1].length >= token.markup.length;
  }

  /** Top-level blocks holding text where a literal autolink may start. */
  readonly autolinkCandidates: TreeNode[] = [];
  private candidate = false;

  /** The root with its top-level children, and link definitions where the tokens left gaps. */
  build(tokens: Token[]): TreeNode {
    const root: TreeNode = { type: 'root', children: [] };
    let i = 0;
    let line = 0;
    while (i < tokens.length) {
      const token = tokens[i];
      this.definitionsBetween(line, token.map![0], root.children!);
      this.candidate = false;
      const [node, next] = this.block(tokens, i);
      node.position = this.position(tokens, i);
      root.children!.push(node);
      if (this.candidate) this.autolinkCandidates.push(node);
      line = token.map![1];
      i = next;
    }
    this.definitionsBetween(line, this.starts.length, root.children!);
    return root;
  }

  /** Non-blank lines between blocks are link definitions (markdown-it gives them no tokens). */
  private definitionsBetween(from: number, to: number, out: TreeNode[]): void {
    let run = -1;
    for (let n = from; n <= to; n++) {
      const blank = n === to || n >= this.starts.length || BLANK_LINE.test(this.line(n));
      if (!blank && run < 0) run = n;
      if (blank && run >= 0) {
        const start = this.starts[run] + /^[ \t]*/.exec(this.line(run))![0].length;
        out.push({ type: 'definition', identifier: '', label: '', url: '', title: null, position: { start: { offset: start }, end: { offset: this.lineEnd(n - 1) } } });
        run = -1;
      }
    }
  }

  /** One block from `tokens[i]`: the node and the index after it. */
  private block(tokens: Token[], i: number): [TreeNode, number] {
    const token = tokens[i];
    switch (token.type) {
      case 'paragraph_open':
        return [{ type: 'paragraph', children: this.inline(tokens[i + 1]) }, i + 3];
      case 'heading_open':
        return [{ type: 'heading', depth: Number(token.tag.slice(1)), children: this.inline(tokens[i + 1]) }, i + 3];
      case 'hr':
        return [{ type: 'thematicBreak' }, i + 1];
      case 'code_block':
        return [{ type: 'code', lang: null, meta: null, value: token.content.replace(/\n$/, '') }, i + 1];
      case 'fence':
        return [this.fence(token), i + 1];
      case 'html_block':
        return [{ type: 'html', value: token.content.replace(/\n$/, '') }, i + 1];
      case 'blockquote_open': {
        const [children, next] = this.blocks(tokens, i + 1, 'blockquote_close');
        return [{ type: 'blockquote', children }, next];
      }
      case 'bullet_list_open':
      case 'ordered_list_open':
        return this.list(tokens, i);
      case 'table_open':
        return this.table(tokens, i);
      default:
        throw new Unsupported(`token ${token.type}`);
    }
  }

  /** Blocks up to the token of type `close`; the index after it. */
  private blocks(tokens: Token[], i: number, close: string): [TreeNode[], number] {
    const children: TreeNode[] = [];
    while (tokens[i].type !== close) {
      const [node, next] = this.block(tokens, i);
      children.push(node);
      i = next;
    }
    return [children, i + 1];
  }

  /** The info string splits at its first blank into language and meta (which keeps its trailing blanks). */
  private fence(token: Token): TreeNode {
    const unescape = this.md.utils.unescapeAll;
    const info = token.info.replace(/^[ \t]+/, '');
    const space = info.search(/[ \t]/);
    const lang = unescape(space < 0 ? info : info.slice(0, space));
    const meta = space < 0 ? '' : unescape(info.slice(space).replace(/^[ \t]+/, ''));
    return { type: 'code', lang: lang || null, meta: meta || null, value: token.content.replace(/\n$/, '') };
  }

  private list(tokens: Token[], i: number): [TreeNode, number] {
    const open = tokens[i];
    const ordered = open.type === 'ordered_list_open';
    const close = ordered ? 'ordered_list_close' : 'bullet_list_close';
    const items: TreeNode[] = [];
    const ends: Array<[number, number]> = [];
    i++;
    while (tokens[i].type !== close) {
      const itemOpen = tokens[i];
      const childStart = i + 1;
      const [children, next] = this.blocks(tokens, childStart, 'list_item_close');
      const lines = this.withDefinitionLines(this.childLines(tokens, childStart, next - 1), itemOpen.map!);
      const checked = (itemOpen.meta as { checked?: boolean } | null)?.checked;
      items.push({ type: 'listItem', spread: this.hasGap(lines), checked: checked ?? null, children });
      ends.push([itemOpen.map![0], lines.length ? lines[lines.length - 1][1] : itemOpen.map![0] + 1]);
      i = next;
    }
    let spread = false;
    for (let k = 0; k + 1 < ends.length; k++) if (this.hasBlankBetween(ends[k][1], ends[k + 1][0])) spread = true;
    const start = ordered ? Number(open.attrGet('start') ?? 1) : null;
    return [{ type: 'list', ordered, start, spread, children: items }, i + 1];
  }

  /** Line ranges of the direct children between `from` and `to` (exclusive). */
  private childLines(tokens: Token[], from: number, to: number): Array<[number, number]> {
    const lines: Array<[number, number]> = [];
    let depth = 0;
    for (let k = from; k < to; k++) {
      const token = tokens[k];
      if (depth === 0 && token.map && token.nesting >= 0) lines.push([token.map[0], this.openEnd(tokens, k) !== null ? token.map[1] : this.lastContentLine(token.map) + 1]);
      depth += token.nesting;
    }
    return lines;
  }

  /**
   * Whether the block that opens at `tokens[k]` ends with a fence or raw HTML
   * left open, which the end of its container or of the text closed ("quoted"
   * when a quote holds it), or not (null). The blank lines before that end are
   * inside it, and part neither of a gap nor of one between items.
   */
  private openEnd(tokens: Token[], k: number): 'open' | 'quoted' | null {
    let last = k;
    let quoted = tokens[k].type === 'blockquote_open';
    if (tokens[k].nesting === 1) {
      let depth = 0;
      do depth += tokens[last++].nesting;
      while (depth > 0);
      last -= 2;
      for (; last > k && tokens[last].nesting === -1; last--) if (tokens[last].type === 'blockquote_close') quoted = true;
    }
    const token = tokens[last];
    const open = (token.type === 'fence' && !this.fenceClosed(token)) || (token.type === 'html_block' && leftOpen(token.content));
    return open ? (quoted ? 'quoted' : 'open') : null;
  }

  /**
   * The children's line ranges with the item's link definitions among them
   * (its non-blank lines no token covers): remark counts them as children, so a
   * blank line before or after one makes the item spread.
   */
  private withDefinitionLines(lines: Array<[number, number]>, [first, next]: [number, number]): Array<[number, number]> {
    const all = [...lines];
    let covered = 0;
    const sorted = [...lines].sort((a, b) => a[0] - b[0]);
    let run = -1;
    for (let n = first; n <= next; n++) {
      while (covered < sorted.length && sorted[covered][1] <= n) covered++;
      const inChild = covered < sorted.length && sorted[covered][0] <= n;
      const definition = n < next && !inChild && !/^[ \t>]*$/.test(this.line(n));
      if (definition && run < 0) run = n;
      if (!definition && run >= 0) {
        all.push([run, n]);
        run = -1;
      }
    }
    return all.length === lines.length ? lines : all.sort((a, b) => a[0] - b[0]);
  }

  private lastContentLine([first, next]: [number, number]): number {
    let last = next - 1;
    while (last > first && BLANK_LINE.test(this.line(last))) last--;
    return last;
  }

  /** True when blank lines separate any two consecutive children. */
  private hasGap(lines: Array<[number, number]>): boolean {
    for (let k = 0; k + 1 < lines.length; k++) if (this.hasBlankBetween(lines[k][1], lines[k + 1][0])) return true;
    return false;
  }

  private hasBlankBetween(from: number, to: number): boolean {
    for (let n = from; n < to; n++) if (/^[ \t>]*$/.test(this.line(n))) return true;
    return false;
  }

  private table(tokens: Token[], i: number): [TreeNode, number] {
    const rows: TreeNode[] = [];
    const align: Array<string | null> = [];
    let row: TreeNode | null = null;
    let header = true;
    for (i++; tokens[i].type !== 'table_close'; i++) {
      const token = tokens[i];
      if (token.type === 'tr_open') {
        if (!header && cellCount(this.line(token.map![0])) !== align.length) throw new Unsupported('table row of another width');
        rows.push((row = { type: 'tableRow', children: [] }));
      } else if (token.type === 'tbody_open') header = false;
      else if (token.type === 'th_open' || token.type === 'td_open') {
        if (header) align.push(/text-align:(left|right|center)/.exec(String(token.attrGet('style') ?? ''))?.[1] ?? null);
        row!.children!.push({ type: 'tableCell', children: this.inline(tokens[i + 1]) });
        i += 2;
      }
    }
    return [{ type: 'table', align, children: rows }, i + 1];
  }

  /** Phrasing content of an inline token. */
  private inline(token: Token): TreeNode[] {
    const root: TreeNode = { type: 'fragment', children: [] };
    const stack: TreeNode[] = [root];
    const add = (node: TreeNode) => {
      const siblings = stack[stack.length - 1].children!;
      const tail = siblings[siblings.length - 1];
      if (node.type === 'text' && tail?.type === 'text') tail.value += node.value!;
      else siblings.push(node);
    };
    const open = (node: TreeNode) => {
      add(node);
      stack.push(node);
    };
    for (const child of token.children ?? []) {
      switch (child.type) {
        case 'text':
          if (child.content) add({ type: 'text', value: child.content });
          if (!this.candidate && AUTOLINK_START.test(child.content)) this.candidate = true;
          break;
        case 'softbreak':
          add({ type: 'text', value: '\n' });
          break;
        case 'hardbreak':
          add({ type: 'break' });
          break;
        case 'code_inline':
          add({ type: 'inlineCode', value: child.content });
          break;
        case 'html_inline':
          add({ type: 'html', value: htmlAcrossLines(child.content) });
          break;
        case 'math_inline':
          add(child.markup === '$$' ? { type: 'inlineMath', value: child.content, display: true } : { type: 'inlineMath', value: child.content });
          break;
        case 'image': {
          const alt = plainText(this.inline(child));
          add({ type: 'image', url: child.attrGet('src') ?? '', title: titleAcrossLines(child.attrGet('title')), alt });
          break;
        }
        case 'em_open':
        case 'strong_open':
          open({ type: child.type === 'em_open' ? 'emphasis' : 'strong', children: [], position: this.markerPosition(child.markup[0]) });
          break;
        case 's_open':
          open({ type: 'delete', children: [] });
          break;
        case 'link_open':
          open({ type: 'link', url: child.attrGet('href') ?? '', title: titleAcrossLines(child.attrGet('title')), children: [] });
          break;
        case 'em_close':
        case 'strong_close':
        case 's_close':
        case 'link_close':
          stack.pop();
          break;
        default:
          throw new Unsupported(`token ${child.type}`);
      }
    }
    return root.children!;
  }

  private markerPosition(marker: string): TreeNode['position'] {
    const offset = this.markerAt[marker] ?? this.text.length;
    return { start: { offset }, end: { offset } };
  }
}

/** A construct this reading does not give as remark does: the text goes to remark. */
class Unsupported extends Error {}

/**
 * Cells in a table row's source line. remark keeps every cell of a row where
 * markdown-it cuts or pads the row to the header's width.
 */
function cellCount(line: string): number {
  let row = line.replace(/^[ \t>]*/, '').replace(/[ \t]+$/, '');
  if (row.startsWith('|')) row = row.slice(1);
  let count = 1;
  for (let i = 0; i < row.length; i++) {
    if (row[i] === '\\') i++;
    else if (row[i] === '|' && i < row.length - 1) count++;
  }
  return count;
}

/** markdown-it stops reading at its nesting limit (and drops what is deeper); remark has none. */
function assertWithinNesting(tokens: Token[], limit: number): void {
  for (const token of tokens) {
    if (token.level >= limit || token.children?.some((child) => child.level >= limit)) throw new Unsupported('deep nesting');
  }
}

/** Inline HTML over several lines: remark drops up to three spaces of each further line's indentation. */
function htmlAcrossLines(html: string): string {
  if (!html.includes('\n')) return html;
  if (/\n {0,2}\t/.test(html)) throw new Unsupported('tab-indented inline HTML');
  return html.replace(/\n {1,3}/g, '\n');
}

/** A link title over several lines: remark drops each further line's indentation. */
function titleAcrossLines(title: string | number | null): string | null {
  if (title === null) return null;
  return String(title).replace(/\n[ \t]+/g, '\n');
}

/**
 * remark's tokeniser also links URLs its later transform would not (a host
 * without a dot, say); a URL left unlinked here may be one of them.
 */
function assertNoUnlinkedUrl(nodes: TreeNode[]): void {
  for (const node of nodes) {
    if (node.type === 'link' || node.type === 'linkReference') continue;
    if (node.type === 'text' && UNLINKED_URL.test(node.value ?? '')) throw new Unsupported('unlinked URL');
    if (node.children) assertNoUnlinkedUrl(node.children);
  }
}

const UNLINKED_URL = /https?:\/\/|www\./i;

/** The text of phrasing content as an image's alt text holds it. */
function plainText(nodes: TreeNode[]): string {
  return nodes.map((node) => (node.type === 'image' ? String(node.alt ?? '') : typeof node.value === 'string' ? node.value : node.children ? plainText(node.children) : '')).join('');
}

/**
 * The tree of a Markdown text and the file its transforms read, or null where
 * remark must read it. `references` are link definitions made elsewhere in the
 * whole text (a slice of it is read); the text's own come after them.
 */
export function markdownTree(text: string, options: TreeOptions = { dollarMath: true }, references?: Record<string, { href: string; title: string }>): MarkdownTree | null {
  if ((options.footnotes === false ? UNSUPPORTED_WITHOUT_FOOTNOTES : UNSUPPORTED).test(text)) return null;
  // remark gives the same tree, more slowly.
  if (!parserFactory) return null;
  try {
    const md = markdownIt(options);
    const builder = new TreeBuilder(md, text);
    const tokens = md.parse(text, references ? { references: { ...references } } : {});
    assertWithinNesting(tokens, md.options.maxNesting - 1);
    const tree = builder.build(tokens);
    // remark's own transform, over the blocks where it can find something (it walks every node it is given).
    const candidates: TreeNode = { type: 'root', children: builder.autolinkCandidates };
    autolinkLiterals?.call(undefined as never, candidates as never);
    assertNoUnlinkedUrl(builder.autolinkCandidates);
    return { tree, file: `${text}*_` };
  } catch (error) {
    if (!(error instanceof Unsupported)) console.warn('vaxel: fast Markdown reading failed;', error);
    return null;
  }
}
