// Rules that make markdown-it read what the editor's remark parser reads: dollar
// math by the program's one rule (see dollarMathSyntax.ts), GFM strikethrough
// with one or two tildes, and GFM task list checks. markdown-it's own "~~"
// strikethrough and its fuzzy link detection are not used.
import type { MarkdownIt, StateCore, StateInline } from 'markdown-it';

const DOLLAR = 0x24;
const BACKSLASH = 0x5c;
const TILDE = 0x7e;
/** Delimiter marker of a "~~" run: never paired with a single "~". */
const DOUBLE_TILDE = 0x7e7e;

/** Blank as the export parser counts it: space, tab, line endings, form feed and vertical tab. */
function isBlank(code: number): boolean {
  return code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d || code === 0x0b || code === 0x0c;
}

function isDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

/** End (after the closing "$$") of display math starting at `start`, or -1. */
function scanDisplay(src: string, start: number, max: number): number {
  let pos = start + 2;
  if (pos >= max) return -1;
  // "$$$$" is empty, not a formula; "$$$a$$" holds "$a".
  if (src.charCodeAt(pos) === DOLLAR) {
    pos++;
    if (pos >= max || src.charCodeAt(pos) === DOLLAR) return -1;
  }
  while (pos < max) {
    if (src.charCodeAt(pos) === DOLLAR) {
      if (pos + 1 < max && src.charCodeAt(pos + 1) === DOLLAR) return pos + 2;
    }
    pos++;
  }
  return -1;
}

/** End (after the closing "$") of inline math starting at `start`, or -1. */
function scanInline(src: string, start: number, max: number): number {
  let pos = start + 1;
  if (pos >= max) return -1;
  const first = src.charCodeAt(pos);
  if (first === DOLLAR || isBlank(first)) return -1;
  let previous = -1;
  while (pos < max) {
    const code = src.charCodeAt(pos);
    if (code === DOLLAR) {
      if (isBlank(previous)) return -1;
      const after = pos + 1 < max ? src.charCodeAt(pos + 1) : -1;
      return isDigit(after) ? -1 : pos + 1;
    }
    previous = code;
    pos++;
    if (code === BACKSLASH) {
      if (pos >= max) return -1;
      previous = src.charCodeAt(pos);
      pos++;
    }
  }
  return -1;
}

function dollarMath(state: StateInline, silent: boolean): boolean {
  const { src, posMax: max } = state;
  const start = state.pos;
  if (src.charCodeAt(start) !== DOLLAR) return false;
  const pair = start + 1 < max && src.charCodeAt(start + 1) === DOLLAR;
  let end = pair ? scanDisplay(src, start, max) : -1;
  const width = end >= 0 ? 2 : 1;
  if (end < 0 && pair) {
    // An unclosed or empty "$$" is text, skipped whole so its second "$" opens nothing.
    if (!silent) state.pending += '$$';
    state.pos += 2;
    return true;
  }
  if (end < 0) end = scanInline(src, start, max);
  if (end < 0) return false;
  if (!silent) {
    const token = state.push('math_inline', 'math', 0);
    token.content = src.slice(start + width, end - width);
    token.markup = width === 2 ? '$$' : '$';
  }
  state.pos = end;
  return true;
}

/** GFM strikethrough: runs of one or two tildes, a closer matching its opener's length. */
function strikethroughTokenize(state: StateInline, silent: boolean): boolean {
  if (silent || state.src.charCodeAt(state.pos) !== TILDE) return false;
  const scanned = state.scanDelims(state.pos, true);
  const run = '~'.repeat(scanned.length);
  const token = state.push('text', '', 0);
  token.content = run;
  if (scanned.length <= 2) {
    state.delimiters.push({
      marker: scanned.length === 1 ? TILDE : DOUBLE_TILDE,
      length: 0,
      token: state.tokens.length - 1,
      end: -1,
      open: scanned.can_open,
      close: scanned.can_close,
    });
  }
  state.pos += scanned.length;
  return true;
}

function pairStrikethrough(state: StateInline, delimiters: StateInline['delimiters']): void {
  for (const opener of delimiters) {
    if ((opener.marker !== TILDE && opener.marker !== DOUBLE_TILDE) || opener.end === -1) continue;
    const open = state.tokens[opener.token];
    const close = state.tokens[delimiters[opener.end].token];
    const markup = open.content;
    Object.assign(open, { type: 's_open', tag: 's', nesting: 1, markup, content: '' });
    Object.assign(close, { type: 's_close', tag: 's', nesting: -1, markup, content: '' });
  }
}

function strikethroughPostProcess(state: StateInline): boolean {
  pairStrikethrough(state, state.delimiters);
  for (const meta of state.tokens_meta) if (meta?.delimiters) pairStrikethrough(state, meta.delimiters);
  return false;
}

type InlineRule = (state: StateInline, silent: boolean) => boolean;

/**
 * Code spans keep their line endings, as remark's tree does (markdown-it turns
 * them into spaces); one space or line ending of padding goes from each side.
 */
function rawCodeSpans(original: InlineRule): InlineRule {
  return (state, silent) => {
    const start = state.pos;
    const count = state.tokens.length;
    if (!original(state, silent)) return false;
    const token = state.tokens[state.tokens.length - 1];
    if (!silent && state.tokens.length > count && token.type === 'code_inline') {
      const width = token.markup.length;
      let content = state.src.slice(start + width, state.pos - width);
      if (/^[ \n]/.test(content) && /[ \n]$/.test(content) && /[^ \n]/.test(content)) content = content.slice(1, -1);
      token.content = content;
    }
    return true;
  };
}

const TASK_CHECK = /^\[([ xX])\][ \t\n]/;

/**
 * A list item whose first content is a paragraph starting with "[ ]" or "[x]"
 * and a blank is a task: the check and that one blank leave the text before
 * the inline parse (so "[x]" never reads as a link), and the item records it.
 */
function taskListItems(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i + 2 < tokens.length; i++) {
    if (tokens[i].type !== 'list_item_open' || tokens[i + 1].type !== 'paragraph_open' || tokens[i + 2].type !== 'inline') continue;
    const inline = tokens[i + 2];
    const found = TASK_CHECK.exec(inline.content);
    if (!found) continue;
    tokens[i].meta = { ...(tokens[i].meta ?? {}), checked: found[1] !== ' ' };
    inline.content = inline.content.slice(found[0].length);
  }
}

/** Installs the rules on a markdown-it instance made with the default preset; dollar math only when the editor reads it. */
export function editorMarkdownRules(md: MarkdownIt, withDollarMath: boolean): void {
  if (withDollarMath) md.inline.ruler.before('escape', 'dollar_math', dollarMath);
  const rules = (md.inline.ruler as unknown as { __rules__: Array<{ name: string; fn: InlineRule }> }).__rules__;
  const backticks = rules.find((rule) => rule.name === 'backticks');
  if (backticks) md.inline.ruler.at('backticks', rawCodeSpans(backticks.fn));
  md.inline.ruler.at('strikethrough', strikethroughTokenize);
  md.inline.ruler2.at('strikethrough', strikethroughPostProcess);
  md.core.ruler.before('inline', 'task_list_items', taskListItems);
}
