// Link reference and footnote definitions act across the whole text: a link in
// the first screen may be defined in the last line. A large body is parsed in
// slices, so its definitions are found first by a cheap walk over its lines
// that follows the block structure as far as definitions depend on it (fenced
// and indented code, raw HTML, paragraphs, which a definition cannot
// interrupt, block quotes and list items, inside which definitions count too).
// Each run of lines that may hold definitions is then read by the parser itself,
// so what a definition says is the parser's own reading, never a guess.
// Until the fast parser's module is in (it loads after the first paint), remark's
// own parser reads those runs: a text read that early reads the same.
import { fromMarkdown } from 'mdast-util-from-markdown';
import { RAW_HTML, editorMarkdownIt, markdownReaderLoaded } from './markdownTree';

/** A link reference definition as markdown-it keeps it, under its normalised label. */
export interface Reference {
  href: string;
  title: string;
}

/** The definitions of a whole text, in the forms each reader takes them. */
export interface LinkDefinitions {
  /** For markdown-it's environment: normalised label → destination and title, the first definition of a label kept. */
  references: Record<string, Reference>;
  /** Text that defines the same links and footnote labels for remark, read before a slice. */
  text: string;
  /** The labels of the footnote definitions, as written. */
  footnotes: string[];
  /** The line of `text` for each label: a link's under its normalised label, a footnote's under "^" and its folded label. */
  lines: Map<string, string>;
}

const BLOCK_QUOTE = /^ {0,3}> ?/;
const LIST_MARKER = /^(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$)/;
const THEMATIC_BREAK = /^(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
const ATX_HEADING = /^#{1,6}(?:[ \t]|$)/;
/** Other HTML blocks run to the next blank line. */
const HTML_BLOCK = /^<\/?[A-Za-z][A-Za-z0-9-]*(?:[ \t/>]|$)/;
/** First characters of the lines that may start a block other than a paragraph. */
const BLOCK_START = new Set([...'#*-_+=`~<>0123456789'].map((c) => c.charCodeAt(0)));
const SETEXT_UNDERLINE = /^=+[ \t]*$/;
const FOOTNOTE_LABEL = /^\[\^([^\]\s]+)\]:/;
/** A definition on one line, of the plain forms only; anything else is left to the parser. */
const ONE_LINE_DEFINITION = /^\[(?![ \t]*\])(?:[^\\[\]]|\\.){1,999}\]:[ \t]*(?:<[^<>\n\\]*>|[^\s<()\\]+)(?:[ \t]+(?:"[^"\\]*"|'[^'\\]*'|\([^()\\]*\)))?[ \t]*$/;
/** Lines of a run of definitions read at once (a run is usually one line, a title may follow). */
const RUN_LINES = 16;

const GREATER_THAN = 0x3e;
const LESS_THAN = 0x3c;
const HASH = 0x23;
const BACKTICK = 0x60;
const TILDE = 0x7e;
/** First characters of a list marker, and of a thematic break. */
const LIST_START = new Set([...'-+*0123456789'].map((c) => c.charCodeAt(0)));
const BREAK_START = new Set([...'*-_'].map((c) => c.charCodeAt(0)));

/** Index of the first character of a line that is not a space or a tab. */
function blankEnd(line: string): number {
  let i = 0;
  while (i < line.length && (line.charCodeAt(i) === 0x20 || line.charCodeAt(i) === 0x09)) i++;
  return i;
}

/** Width of leading blanks, tabs to the next multiple of four. */
function indentOf(line: string): number {
  let width = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === 0x20) width++;
    else if (c === 0x09) width += 4 - (width % 4);
    else break;
  }
  return width;
}

/** The line after `columns` columns of leading blanks. */
function dropIndent(line: string, columns: number): string {
  let width = 0;
  let i = 0;
  while (i < line.length && width < columns) {
    const c = line.charCodeAt(i);
    if (c === 0x20) width++;
    else if (c === 0x09) width += 4 - (width % 4);
    else break;
    i++;
  }
  return line.slice(i);
}

/** The block-quote depth of a line and what follows its markers. */
function quoted(line: string): { depth: number; rest: string } {
  if (!line.includes('>')) return { depth: 0, rest: line };
  let depth = 0;
  let rest = line;
  for (let found = BLOCK_QUOTE.exec(rest); found; found = BLOCK_QUOTE.exec(rest)) {
    depth++;
    rest = rest.slice(found[0].length);
  }
  return { depth, rest };
}

/** What the previous line leaves open, as far as a definition on the next line cares. */
type Before = 'start' | 'paragraph' | 'other';

/** Backslash-escapes every ASCII punctuation character, which Markdown reads back as the character. */
function escapePunctuation(text: string): string {
  return text.replace(/[!-/:-@[-`{-~]/g, '\\$&');
}

/** Raw HTML ends, searched for from a given place in the text. */
const RAW_HTML_END = new Map(RAW_HTML.map(([, end]) => [end, new RegExp(end.source, `${end.flags}g`)]));

// Where the walk may go next: each matches the "\n" before the next line that
// can change what it knows, the lines in between being ones it would pass over
// unchanged. Most of a real text is paragraph lines, blank lines and code: the
// walk reads about a quarter of the lines of real text.
/**
 * Outside quotes, lists and blocks that run on: lines that start with a letter
 * only make or go on with a paragraph, and empty lines and headings only end one.
 */
const NEXT_UNLESS_PLAIN = /\n(?=[ \t*\-_+=`~<>0-9[]|#(?!#{0,5}(?:[ \t\n]|$)))/g;
/** After paragraph text: lines that start no block go on with it. */
const NEXT_AFTER_PARAGRAPH = /\n(?=[ \t]*(?:[#*\-_+=`~<>0-9\n]|$))/g;
/** Elsewhere, outside quotes: blank lines change nothing after a blank line or a block. */
const NEXT_NOT_BLANK = /\n(?=[ \t]*[^ \t\n])/g;
const AFTER_ITEM = new Map<number, RegExp>();
/** In a list item's paragraph, also items like it: a bullet and a space at `indent`, then plain text. */
function nextAfterItem(indent: number): RegExp {
  let search = AFTER_ITEM.get(indent);
  if (!search) AFTER_ITEM.set(indent, (search = new RegExp(`\\n(?![ \\t]*[^ \\t\\n#*\\-_+=\`~<>0-9]| {${indent}}[-+*] [^ \\t\\n#*\\-_+=\`~<>0-9[])`, 'g')));
  return search;
}
/** In fenced code outside quotes and lists: only a closing fence ends it. */
const NEXT_IN_FENCE = /\n(?=[ \t>]*[`~])/g;
/** In an HTML block: only a blank line ends it. */
const NEXT_IN_HTML_BLOCK = /\n(?=[ \t>]*(?:\n|$))/g;

/** The line walk: lines that may hold definitions, handed to the parser a run at a time. */
class DefinitionScan {
  private readonly references: Record<string, Reference> = {};
  /** Lines that hold definitions, a run of them at a time, in the text's order. */
  private readonly runs: string[] = [];
  private readonly footnotes = new Map<string, string>();
  private fence: { char: string; length: number; depth: number; indent: number } | null = null;
  private rawEnd: RegExp | null = null;
  private htmlBlock = false;
  private before: Before = 'start';
  private depth = 0;
  /** Content columns of the open list items, innermost last. */
  private lists: number[] = [];

  /** Where the next line to read starts. */
  private at = 0;

  /** With `jumps` false every line is read, one after another: the plain walk that the jumps must agree with. */
  constructor(
    private readonly text: string,
    private readonly jumps = true,
  ) {}

  /** Reads up to `count` more lines; true once every line that matters is read. */
  advance(count: number): boolean {
    for (let read = 0; read < count && this.at < this.text.length; read++) this.at = this.next(this.line(this.at));
    return this.at >= this.text.length;
  }

  /** The definitions of the lines read. */
  result(): LinkDefinitions | null {
    // The runs, in their order, read at once: the first definition of a label counts.
    const found = this.runs.length > 0 ? definitionReader().references(this.runs.join('\n\n')) : {};
    // A footnote's line may read as a link definition to markdown-it; it never reads a text with footnotes.
    for (const [label, reference] of Object.entries(found)) if (!label.startsWith('^')) this.references[label] = reference;
    const labels = Object.keys(this.references);
    if (labels.length === 0 && this.footnotes.size === 0) return null;
    const lines = new Map<string, string>();
    for (const label of labels) {
      const { href, title } = this.references[label];
      lines.set(label, `[${label}]: <${escapePunctuation(href)}>${title ? ` "${escapePunctuation(title)}"` : ''}`);
    }
    for (const [key, label] of this.footnotes) lines.set(`^${key}`, `[^${label}]: .`);
    return { references: this.references, text: [...lines.values()].join('\n'), footnotes: [...this.footnotes.values()], lines };
  }

  /** Where the line that starts at `start` ends: its "\n", or the text's end. */
  private lineEnd(start: number): number {
    const end = this.text.indexOf('\n', start);
    return end < 0 ? this.text.length : end;
  }

  /** Where the next line to read starts, after the lines read up to `end`. */
  private next(end: number): number {
    if (end >= this.text.length) return this.text.length;
    if (!this.jumps) return end + 1;
    let search: RegExp | null = null;
    let plain = false;
    if (this.fence) {
      // A fence inside a quote or a list also ends with its container: every line counts there.
      if (this.fence.depth === 0 && this.fence.indent === 0) search = NEXT_IN_FENCE;
    } else if (this.rawEnd) {
      const ending = RAW_HTML_END.get(this.rawEnd)!;
      ending.lastIndex = end + 1;
      const found = ending.exec(this.text);
      return found ? this.text.lastIndexOf('\n', found.index) + 1 : this.text.length;
    } else if (this.htmlBlock) search = NEXT_IN_HTML_BLOCK;
    else if (this.depth === 0) {
      if (this.lists.length === 0) {
        search = NEXT_UNLESS_PLAIN;
        plain = true;
      } else search = this.before === 'paragraph' ? this.afterItem() : NEXT_NOT_BLANK;
    }
    if (!search) return end + 1;
    search.lastIndex = end;
    const found = search.exec(this.text);
    const start = found ? found.index + 1 : this.text.length;
    // The lines passed over were plain, empty or headings: the last of them says whether a paragraph is open.
    if (plain && found && start > end + 1) {
      const last = this.text.lastIndexOf('\n', start - 2) + 1;
      this.before = last === start - 1 || this.text.charCodeAt(last) === HASH ? 'other' : 'paragraph';
    }
    return start;
  }

  /**
   * The search after a list item's paragraph line. An item like the innermost
   * one, a bullet and a space then plain text, closes it and opens its like:
   * it changes nothing, unless the item outside it would end too or its
   * marker would read as indented code.
   */
  private afterItem(): RegExp {
    const inner = this.lists[this.lists.length - 1];
    const outer = this.lists.length > 1 ? this.lists[this.lists.length - 2] : 0;
    const indent = inner - 2;
    return outer <= indent && indent - outer < 4 ? nextAfterItem(indent) : NEXT_AFTER_PARAGRAPH;
  }

  /** Reads the line that starts at `start`; answers where the last line it consumed ends. */
  private line(start: number): number {
    const end = this.lineEnd(start);
    const line = this.text.slice(start, end);
    let depth = 0;
    let rest = line;
    let at = blankEnd(line);
    if (line.charCodeAt(at) === GREATER_THAN) {
      ({ depth, rest } = quoted(line));
      at = blankEnd(rest);
    }
    const blank = at === rest.length;
    if (this.fence) {
      // A fence ends with its closing line, or with the container it was opened in.
      const outside = depth < this.fence.depth || (!blank && indentOf(rest) < this.fence.indent);
      if (!outside) {
        const first = rest.charCodeAt(at);
        if (first !== BACKTICK && first !== TILDE) return end;
        const close = FENCE.exec(rest.slice(at));
        if (close && close[1][0] === this.fence.char && close[1].length >= this.fence.length && close[2].trim() === '') this.fence = null;
        return end;
      }
      this.fence = null;
    }
    if (this.rawEnd) {
      if (this.rawEnd.test(rest)) this.rawEnd = null;
      this.before = 'other';
      return end;
    }
    if (blank) {
      this.htmlBlock = false;
      // A blank line ends a paragraph, and a quote's contents when the quote ends with it.
      this.before = 'other';
      if (depth < this.depth) this.lists = [];
      this.depth = depth;
      return end;
    }
    if (this.htmlBlock) return end;
    let opens = depth > this.depth;
    if (depth !== this.depth) this.lists = [];
    this.depth = depth;
    // A paragraph goes on over lines that start no block, at any indentation and even outside its container.
    if (this.before === 'paragraph' && !opens && !BLOCK_START.has(rest.charCodeAt(at))) return end;
    let indent = indentOf(rest);
    let content = rest.slice(at);
    if (this.before === 'paragraph' && !opens && !this.startsBlock(content, indent)) {
      if (SETEXT_UNDERLINE.test(content)) this.before = 'other';
      return end;
    }
    while (this.lists.length > 0 && indent < this.lists[this.lists.length - 1]) this.lists.pop();
    const base = this.lists.length > 0 ? this.lists[this.lists.length - 1] : 0;
    if (indent - base >= 4) {
      this.before = this.before === 'paragraph' ? 'paragraph' : 'other';
      return end;
    }
    // List markers open items, each with the column its content starts at.
    for (let marker = LIST_START.has(content.charCodeAt(0)) ? LIST_MARKER.exec(content) : null; marker && !THEMATIC_BREAK.test(content); ) {
      const after = content.slice(marker[0].length);
      const gap = indentOf(after);
      const empty = blankEnd(after) === after.length;
      const width = empty || gap > 4 ? 1 : gap;
      indent += marker[0].length + width;
      this.lists.push(indent);
      content = empty ? '' : dropIndent(after, width);
      opens = true;
      marker = LIST_START.has(content.charCodeAt(0)) ? LIST_MARKER.exec(content) : null;
    }
    if (content === '') {
      this.before = 'other';
      return end;
    }
    // Each of the blocks below starts with one of a few characters: most lines are told apart by their first.
    const first = content.charCodeAt(0);
    const fence = first === BACKTICK || first === TILDE ? FENCE.exec(content) : null;
    if (fence && !(fence[1][0] === '`' && fence[2].includes('`'))) {
      this.fence = { char: fence[1][0], length: fence[1].length, depth, indent: this.lists.length > 0 ? this.lists[this.lists.length - 1] : 0 };
      this.before = 'other';
      return end;
    }
    const raw = first === LESS_THAN ? RAW_HTML.find(([open]) => open.test(content)) : undefined;
    if (raw) {
      if (!raw[1].test(content.slice(2))) this.rawEnd = raw[1];
      this.before = 'other';
      return end;
    }
    if ((first === HASH && ATX_HEADING.test(content)) || (BREAK_START.has(first) && THEMATIC_BREAK.test(content))) {
      this.before = 'other';
      return end;
    }
    if (this.before !== 'paragraph' || opens) {
      if (first === LESS_THAN && HTML_BLOCK.test(content)) {
        this.htmlBlock = true;
        return end;
      }
      // A label on one line is followed by ":" on it; only a label that goes on to the next line has no "]".
      if (content.startsWith('[') && (content.includes(']:') || !content.includes(']'))) return this.definitions(end, content, depth);
    }
    this.before = 'paragraph';
    return end;
  }

  /** Whether a line that follows paragraph text starts a block of its own (and so ends the paragraph). */
  private startsBlock(content: string, indent: number): boolean {
    if (indent >= 4 && this.lists.length === 0) return false;
    // Letters and most other characters start no block.
    if (!BLOCK_START.has(content.charCodeAt(0))) return false;
    return (
      ATX_HEADING.test(content) ||
      THEMATIC_BREAK.test(content) ||
      FENCE.test(content) ||
      RAW_HTML.some(([open]) => open.test(content)) ||
      /^(?:[-+*]|1[.)])[ \t]+\S/.test(content) ||
      (indent < (this.lists.length > 0 ? this.lists[this.lists.length - 1] : 0) && LIST_MARKER.test(content))
    );
  }

  /**
   * Reads the run of lines from the one that ends at `end` (its content given)
   * with the parser; answers where its last line ends.
   */
  private definitions(end: number, content: string, depth: number): number {
    const column = this.lists.length > 0 ? this.lists[this.lists.length - 1] : 0;
    const run = [content];
    /** Where each line of the run ends. */
    const ends = [end];
    for (let from = end; from < this.text.length && run.length < RUN_LINES; ) {
      const to = this.lineEnd(from + 1);
      const next = quoted(this.text.slice(from + 1, to));
      if (next.depth !== depth || next.rest.trim() === '') break;
      run.push(dropIndent(next.rest, column));
      ends.push(to);
      from = to;
    }
    const footnote = FOOTNOTE_LABEL.exec(content);
    if (footnote) {
      const key = footnote[1].toLowerCase().toUpperCase();
      if (!this.footnotes.has(key)) this.footnotes.set(key, footnote[1]);
      // Its text is a paragraph that the next lines may continue.
      this.before = content.slice(footnote[0].length).trim() === '' ? 'other' : 'paragraph';
      return end;
    }
    // The common definition, one line followed by a blank or by another: no need to ask the parser now.
    if (ONE_LINE_DEFINITION.test(content) && (run.length === 1 || run[1].startsWith('['))) {
      this.runs.push(content);
      this.before = 'other';
      return end;
    }
    const consumed = definitionReader().definitionLines(run);
    if (consumed > 0) this.runs.push(run.slice(0, consumed).join('\n'));
    this.before = consumed > 0 ? 'other' : 'paragraph';
    return consumed > 0 ? ends[consumed - 1] : end;
  }
}

/** The parser's reading of lines of definitions. */
interface DefinitionReader {
  /** How many of the first lines of `run` are link definitions (the walk goes on after them). */
  definitionLines(run: string[]): number;
  /** The link definitions of a text of definitions, under their normalised labels, the first of a label kept. */
  references(text: string): Record<string, Reference>;
}

const markdownItDefinitions: DefinitionReader = {
  definitionLines(run) {
    const md = editorMarkdownIt();
    const tokens: Array<{ type: string; map: [number, number] | null }> = [];
    md.block.parse(run.join('\n'), md, {}, tokens as never);
    const first = tokens.find((token) => token.type !== 'reference_definition');
    return first ? (first.map ? first.map[0] : 0) : run.length;
  },
  references(text) {
    const md = editorMarkdownIt();
    const env: { references?: Record<string, Reference> } = {};
    md.block.parse(text, md, env, []);
    return env.references ?? {};
  },
};

/** A label folded as markdown-it folds it, the key its environment keeps a definition under. */
function referenceKey(label: string): string {
  return label.trim().replace(/\s+/g, ' ').toLowerCase().toUpperCase();
}

/** The label of a definition as written: from its "[" to the first "]" no backslash escapes. */
const WRITTEN_LABEL = /^\[((?:[^\\\]]|\\[^])*)\]/;

const remarkDefinitions: DefinitionReader = {
  definitionLines(run) {
    const first = fromMarkdown(run.join('\n')).children.find((node) => node.type !== 'definition');
    return first ? (first.position ? first.position.start.line - 1 : 0) : run.length;
  },
  references(text) {
    const found: Record<string, Reference> = {};
    for (const node of fromMarkdown(text).children) {
      if (node.type !== 'definition' || !node.position) continue;
      // remark decodes the label; markdown-it keys a definition by the label as written.
      const written = WRITTEN_LABEL.exec(text.slice(node.position.start.offset));
      const key = written ? referenceKey(written[1]) : '';
      if (key !== '' && !(key in found)) found[key] = { href: node.url, title: node.title ?? '' };
    }
    return found;
  },
};

function definitionReader(): DefinitionReader {
  return markdownReaderLoaded() ? markdownItDefinitions : remarkDefinitions;
}

/**
 * The link reference and footnote definitions of a Markdown body, or null when
 * it has none. A body without "]:" has none, and costs one search. `jumps`
 * false reads every line (the walk the jumps are checked against).
 */
export function collectDefinitions(text: string, jumps = true): LinkDefinitions | null {
  if (!text.includes(']:')) return null;
  const scan = new DefinitionScan(text, jumps);
  scan.advance(Infinity);
  return scan.result();
}

/** Lines read between two calls of the page's turn. */
const LINES_PER_TURN = 2000;

/** `collectDefinitions`, with `turn` awaited between runs of lines (it gives the page its turn when due). */
export async function collectDefinitionsInTurns(text: string, turn: () => Promise<void>): Promise<LinkDefinitions | null> {
  if (!text.includes(']:')) return null;
  const scan = new DefinitionScan(text);
  while (!scan.advance(LINES_PER_TURN)) await turn();
  await turn();
  return scan.result();
}

const BACKSLASH = 0x5c;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
/** Longest link label. */
const MAX_LABEL = 999;

/**
 * Every text between brackets in `text` that could name a definition, folded
 * as markdown-it folds labels and as remark does (they differ in what counts
 * as a blank). More than the references of the text: code, say, is not told
 * apart. A footnote call "[^x]" gives "^X".
 */
export function bracketLabels(text: string): Set<string> {
  const found = new Set<string>();
  let open = -1;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === BACKSLASH) i++;
    else if (c === OPEN_BRACKET) open = i;
    else if (c === CLOSE_BRACKET && open >= 0) {
      if (i - open - 1 <= MAX_LABEL) {
        const raw = text.slice(open + 1, i);
        found.add(raw.trim().replace(/\s+/g, ' ').toLowerCase().toUpperCase());
        found.add(raw.replace(/[\t\n\r ]+/g, ' ').replace(/^ | $/g, '').toLowerCase().toUpperCase());
      }
      open = -1;
    }
  }
  return found;
}

/**
 * The lines of `definitions.text` that a part of the text may use: those of
 * the labels named between its brackets. A part read with them resolves its
 * links and footnotes as with all of them, at the cost of its own length
 * rather than that of every definition of the document.
 */
export function definitionsTextFor(definitions: LinkDefinitions, labels: Set<string>): string {
  const used: string[] = [];
  for (const [label, line] of definitions.lines) if (labels.has(label)) used.push(line);
  return used.join('\n');
}

/**
 * The lines of the link definitions of `text`, those inside list items and
 * quotes too, as spans of whole lines with their line feeds. Null where
 * markdown-it cannot tell (it reads a footnote's line as a definition) or is
 * not loaded yet.
 */
export function definitionLineSpans(text: string): Array<[number, number]> | null {
  if (!markdownReaderLoaded() || text.includes('[^') || text.includes('\r')) return null;
  const md = editorMarkdownIt();
  const tokens: Array<{ type: string; map: [number, number] | null }> = [];
  md.block.parse(text, md, {}, tokens as never);
  const spans: Array<[number, number]> = [];
  let line = 0;
  let offset = 0;
  /** Offset of the start of line `n`, counted on from the last line asked for (the lines come in order). */
  const lineStart = (n: number) => {
    for (; line < n && offset < text.length; line++) {
      const end = text.indexOf('\n', offset);
      offset = end < 0 ? text.length : end + 1;
    }
    return offset;
  };
  for (const token of tokens) {
    if (token.type !== 'reference_definition' || !token.map) continue;
    const from = lineStart(token.map[0]);
    const to = lineStart(token.map[1]);
    const last = spans[spans.length - 1];
    if (last && last[1] === from) last[1] = to;
    else spans.push([from, to]);
  }
  return spans;
}
