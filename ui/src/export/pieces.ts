// What an export needs a browser engine for: diagrams and formulas drawn as SVG,
// code highlighted as spans. Keys match the native side's exactly: formulas and
// code come from its own listings, diagrams from the editor's Markdown parser
// (so a fence inside a list item or a quote is found like any other).
import DOMPurify from 'dompurify';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { highlightTree, tagHighlighter, tags } from '@lezer/highlight';
import { escapeHtmlText } from '../shell/htmlText';
import { invoke } from '../bridge';
import { diagramSvg } from '../editor/code/mermaid';

export type PieceMap = Record<string, string>;

/** A piece that could not be drawn: the export shows its source instead. */
export interface PieceFailure {
  kind: 'diagram' | 'formula';
  source: string;
}

/** The pieces of one export and what could not be drawn. */
export interface Pieces {
  map: PieceMap;
  failed: PieceFailure[];
}

/** True for the language word of a diagram fence. */
export function isMermaidLanguage(lang: string | null | undefined): boolean {
  return (lang ?? '').trim().toLowerCase() === 'mermaid';
}

/** Cleans SVG with DOMPurify's SVG profile and writes it as XML, ready for any exporter. */
export function cleanSvg(svg: string): string | null {
  const fragment = DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true }, RETURN_DOM_FRAGMENT: true });
  const element = fragment?.firstElementChild;
  if (!element || element.localName !== 'svg') return null;
  return new XMLSerializer().serializeToString(element);
}

interface MdNode {
  type: string;
  lang?: string | null;
  value?: string;
  children?: MdNode[];
}

/** The trimmed sources of the document's diagram fences, each once, in document order. */
export function diagramSources(markdown: string): string[] {
  const tree = unified().use(remarkParse).use(remarkGfm).use(remarkMath).parse(markdown) as MdNode;
  const seen = new Set<string>();
  const walk = (node: MdNode) => {
    if (node.type === 'code' && isMermaidLanguage(node.lang?.split(/\s/)[0])) {
      const source = (node.value ?? '').trim();
      if (source) seen.add(source);
    }
    node.children?.forEach(walk);
  };
  walk(tree);
  return [...seen];
}

/** Drawn pieces by key, the latest last, bounded; what failed is never kept. */
class DrawnPieces {
  private readonly kept = new Map<string, string>();
  constructor(private readonly limit: number) {}
  get(key: string): string | undefined {
    const svg = this.kept.get(key);
    if (svg !== undefined) this.set(key, svg);
    return svg;
  }
  set(key: string, svg: string): void {
    this.kept.delete(key);
    this.kept.set(key, svg);
    if (this.kept.size > this.limit) this.kept.delete(this.kept.keys().next().value as string);
  }
}

/**
 * Diagrams and formulas as earlier exports drew and cleaned them, by source:
 * the next export of the document draws only the new or edited ones.
 */
const drawnDiagrams = new DrawnPieces(200);
const drawnFormulas = new DrawnPieces(5000);

/** The last document's diagram sources: exporting it again skips reading it. */
let lastSources: { markdown: string; sources: string[] } | null = null;

/** Each diagram rendered once; a failure is reported and leaves the fence as code. */
export async function collectDiagrams(markdown: string): Promise<Pieces> {
  const pieces: Pieces = { map: {}, failed: [] };
  if (lastSources?.markdown !== markdown) lastSources = { markdown, sources: diagramSources(markdown) };
  for (const source of lastSources.sources) {
    const kept = drawnDiagrams.get(source);
    if (kept !== undefined) {
      pieces.map[source] = kept;
      continue;
    }
    try {
      const svg = cleanSvg(new XMLSerializer().serializeToString(await diagramSvg(source)));
      if (svg) {
        pieces.map[source] = svg;
        drawnDiagrams.set(source, svg);
      } else pieces.failed.push({ kind: 'diagram', source });
    } catch {
      pieces.failed.push({ kind: 'diagram', source });
    }
  }
  return pieces;
}

/** Every formula the native side lists, drawn by MathJax (loaded only when there is one). */
export async function collectFormulas(markdown: string): Promise<Pieces> {
  const pieces: Pieces = { map: {}, failed: [] };
  const list = await invoke<Array<{ display: boolean; tex: string }>>('list_math', { markdown });
  if (list.length === 0) return pieces;
  const { texToSvg } = await import('../editor/math/texToSvg');
  for (const { display, tex } of list) {
    const key = (display ? 'd:' : 'i:') + tex;
    const kept = drawnFormulas.get(key);
    if (kept !== undefined) {
      pieces.map[key] = kept;
      continue;
    }
    let svg: string | null = null;
    try {
      const drawn = texToSvg(tex, display);
      svg = drawn ? cleanSvg(drawn) : null;
    } catch {
      svg = null;
    }
    if (svg) {
      pieces.map[key] = svg;
      drawnFormulas.set(key, svg);
    } else pieces.failed.push({ kind: 'formula', source: tex });
  }
  return pieces;
}

/** Highlight tags → the eight classes of an export. */
export const EXPORT_HIGHLIGHT_STYLE = tagHighlighter([
  { tag: [tags.keyword, tags.modifier, tags.controlKeyword], class: 'hl-keyword' },
  { tag: [tags.string, tags.regexp, tags.special(tags.string)], class: 'hl-string' },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], class: 'hl-comment' },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], class: 'hl-number' },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName), tags.definition(tags.variableName)], class: 'hl-fn' },
  { tag: [tags.typeName, tags.className, tags.namespace], class: 'hl-type' },
  { tag: [tags.propertyName, tags.attributeName, tags.tagName], class: 'hl-prop' },
  { tag: [tags.operator, tags.punctuation], class: 'hl-op' },
]);

/**
 * Code as text and spans of exactly one class each: a token the highlighter
 * gives two classes keeps the first, so the native side never refuses the block.
 */
export async function highlightForExport(lang: string, code: string): Promise<string | null> {
  const description = LanguageDescription.matchLanguageName(languages, lang, true);
  if (!description) return null;
  const support = await description.load();
  const tree = support.language.parser.parse(code);
  let html = '';
  let at = 0;
  const text = (from: number, to: number) => escapeHtmlText(code.slice(from, to));
  highlightTree(tree, EXPORT_HIGHLIGHT_STYLE, (from, to, classes) => {
    if (from > at) html += text(at, from);
    html += `<span class="${classes.split(' ')[0]}">${text(from, to)}</span>`;
    at = to;
  });
  if (at < code.length) html += text(at, code.length);
  return html;
}

/** Highlighted HTML for every code block the native side lists, keyed language NUL code. */
export async function collectHighlights(markdown: string): Promise<PieceMap> {
  const map: PieceMap = {};
  for (const { lang, code } of await invoke<Array<{ lang: string; code: string }>>('list_code', { markdown })) {
    try {
      const html = await highlightForExport(lang, code);
      if (html !== null) map[`${lang}\u0000${code}`] = html;
    } catch {
      // An unknown or failing language exports the block unhighlighted.
    }
  }
  return map;
}

/** "…could not be drawn" for a notice, or "" when everything was drawn. */
export function describeFailures(failed: PieceFailure[]): string {
  if (failed.length === 0) return '';
  const shorten = (s: string) => {
    const line = s.split('\n')[0];
    return line.length > 40 ? `${line.slice(0, 40)}…` : line;
  };
  const list = failed.map((f) => `${f.kind} "${shorten(f.source)}"`).join(', ');
  return `not drawn, shown as source: ${list}`;
}
