// Writing dollar math back, and literal dollars around it, so that the text reads
// back as the same document under the dollar rule (see dollarMathSyntax.ts).
// A literal "$" is escaped only where it could open a formula: "It costs $5."
// stays as it is, while text that would read as a formula gets "\$".
//
// The writer marks every literal dollar and every inline-formula delimiter with
// a private-use character that the document does not contain, lets the Markdown
// writer run, and then decides each mark with the whole surrounding text in view.
import type { Handle, Options as ToMarkdownExtension } from 'mdast-util-to-markdown';
import type { InlineMathNode, MathNode } from './dollarMathSyntax';

/** Stand-ins for a literal dollar of text and for a delimiter of an inline formula. */
export interface DollarMarks {
  text: string;
  formula: string;
}

interface TreeNode {
  type: string;
  value?: unknown;
  children?: TreeNode[];
  [key: string]: unknown;
}

const FIRST_MARK = 0xe024;
const PRIVATE_USE = /[\uE000-\uF8FF]/g;
const HAS_PRIVATE_USE = /[\uE000-\uF8FF]/;

/** What a tree needs from the writer: its text nodes holding "$", formulas, used private-use characters. */
function survey(tree: TreeNode) {
  const texts: TreeNode[] = [];
  const used = new Set<string>();
  let formulas = false;
  const visit = (node: TreeNode): void => {
    if (node.type === 'text' && typeof node.value === 'string' && node.value.includes('$')) texts.push(node);
    if (node.type === 'inlineMath') formulas = true;
    for (const key of Object.keys(node)) {
      const field = node[key];
      if (typeof field === 'string' && HAS_PRIVATE_USE.test(field)) for (const match of field.matchAll(PRIVATE_USE)) used.add(match[0]);
    }
    node.children?.forEach(visit);
  };
  visit(tree);
  return { texts, formulas, used };
}

function pickMarks(used: Set<string>): DollarMarks {
  const free: string[] = [];
  for (let code = FIRST_MARK; free.length < 2 && code <= 0xf8ff; code += 1) {
    const char = String.fromCharCode(code);
    if (!used.has(char)) free.push(char);
  }
  if (free.length < 2) throw new Error('vaxel: the document uses every private-use character');
  return { text: free[0], formula: free[1] };
}

const isBlank = (char: string | undefined) => char === undefined || /[ \t\n\r\f\v]/.test(char);
const isDigit = (char: string | undefined) => char !== undefined && char >= '0' && char <= '9';

function endsWithOddBackslashes(parts: string[]): boolean {
  let count = 0;
  for (let p = parts.length - 1; p >= 0; p -= 1) {
    const part = parts[p];
    let i = part.length - 1;
    while (i >= 0 && part[i] === '\\') i -= 1;
    count += part.length - 1 - i;
    if (i >= 0) break;
  }
  return count % 2 === 1;
}

function lastChar(parts: string[]): string | undefined {
  for (let p = parts.length - 1; p >= 0; p -= 1) if (parts[p].length > 0) return parts[p][parts[p].length - 1];
  return undefined;
}

/** A blank line (markers of block quotes aside) ends the paragraph a scan is in. */
function blankLineAt(text: string, newline: number): boolean {
  let k = newline + 1;
  while (k < text.length && (text[k] === ' ' || text[k] === '\t' || text[k] === '>')) k += 1;
  return k >= text.length || text[k] === '\n';
}

/**
 * Whether a bare "$" at `at` could open a formula: it is followed by a non-blank
 * and the first unescaped dollar after it, in the same paragraph, could close one.
 */
function couldOpen(text: string, at: number, marks: DollarMarks): boolean {
  const isDollar = (char: string | undefined) => char === '$' || char === marks.text || char === marks.formula;
  const next = text[at + 1];
  if (isDollar(next)) return true; // "$$" opens display math
  if (isBlank(next)) return false;
  for (let j = at + 1; j < text.length; j += 1) {
    const char = text[j];
    if (char === '\\') {
      j += 1;
      continue;
    }
    if (char === '\n' && blankLineAt(text, j)) return false;
    if (isDollar(char)) return !isBlank(text[j - 1]) && !isDigit(text[j + 1]);
  }
  return false;
}

/** Turns the marks of a written text into dollars, escaped where a bare one would change the reading. */
export function resolveDollarMarks(text: string, marks: DollarMarks): string {
  const parts: string[] = [];
  let formulaDelimiters = 0;
  let from = 0;
  // The next place of each mark, found again only once passed: one scan of the text in all.
  let nextText = -2;
  let nextFormula = -2;
  const nextMark = (start: number) => {
    if (nextText !== -1 && nextText < start) nextText = text.indexOf(marks.text, start);
    if (nextFormula !== -1 && nextFormula < start) nextFormula = text.indexOf(marks.formula, start);
    return nextText === -1 ? nextFormula : nextFormula === -1 ? nextText : Math.min(nextText, nextFormula);
  };
  for (let i = nextMark(0); i !== -1; i = nextMark(from)) {
    const char = text[i];
    parts.push(text.slice(from, i));
    from = i + 1;
    // A backslash of the text right before a dollar would escape it: keep it literal.
    if (endsWithOddBackslashes(parts)) parts.push('\\');
    if (char === marks.text) {
      parts.push(lastChar(parts) === '$' || couldOpen(text, i, marks) ? '\\$' : '$');
      continue;
    }
    parts.push('$');
    formulaDelimiters += 1;
    // A closing dollar followed by a digit would not close: write that digit as a reference.
    if (formulaDelimiters % 2 === 0 && isDigit(text[i + 1])) {
      parts.push(`&#${text.charCodeAt(i + 1)};`);
      from = i + 2;
    }
  }
  parts.push(text.slice(from));
  return parts.join('');
}

/** Lines of a display formula that would start a block of their own are indented past it. */
const BLOCK_START = /^(?:[#>*+=|`~<_-]|\d+[.)])/;

/** A display block: "$$", its lines (blank ones dropped, they would end the paragraph), "$$". */
export function writeMathBlock(value: string): string {
  const lines = value
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => (BLOCK_START.test(line.trimStart()) ? `    ${line.trimStart()}` : line));
  return lines.length === 0 ? '$$\n$$' : `$$\n${lines.join('\n')}\n$$`;
}

/** The writer extension and the wrapper of the whole write, sharing the marks of one write. */
export function dollarMathWriter() {
  let active: DollarMarks | null = null;

  const inlineMath = ((node: InlineMathNode) => {
    const source = node.value ?? '';
    if (node.display) return source.trim() === '' ? '' : `$$${source}$$`;
    // Blanks just inside the dollars would stop them from opening or closing.
    const value = source.trim();
    if (value === '') return '';
    const delimiter = active ? active.formula : '$';
    return delimiter + value + delimiter;
  }) as unknown as Handle;
  (inlineMath as unknown as { peek: () => string }).peek = () => '$';

  const math = ((node: MathNode) => writeMathBlock(node.value ?? '')) as unknown as Handle;

  const extension = { handlers: { inlineMath, math } } as unknown as ToMarkdownExtension;

  /** Wraps a whole write: marks in, resolution out. */
  function write(tree: TreeNode, inner: () => string): string {
    const { texts, formulas, used } = survey(tree);
    if (texts.length === 0 && !formulas) return inner();
    const marks = pickMarks(used);
    const originals = texts.map((node) => node.value as string);
    for (const node of texts) node.value = (node.value as string).replaceAll('$', marks.text);
    active = marks;
    try {
      return resolveDollarMarks(inner(), marks);
    } finally {
      active = null;
      texts.forEach((node, k) => (node.value = originals[k]));
    }
  }

  return { extension, write };
}
