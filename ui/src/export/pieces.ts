// What an export needs a browser engine for: diagrams and formulas drawn as SVG,
// code highlighted as spans. Keys match the native side's exactly: diagrams,
// formulas and code come from its own listings.
import DOMPurify from 'dompurify';
import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { highlightTree, tagHighlighter, tags } from '@lezer/highlight';
import { escapeHtmlText } from '../shell/htmlText';
import { invoke } from '../bridge';
import { nextTask, pageTurns } from '../slicedText';
import { diagramSvgText } from '../editor/code/mermaid';
import { drawFormulas } from './formulaDrawing';
import type { Formula } from './formulaRequest';
import { FormulaStates, firstStateChange, sourceKey } from './formulaContext';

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

const SVG_ONLY = { USE_PROFILES: { svg: true, svgFilters: true }, RETURN_DOM_FRAGMENT: true } as const;

/** Cleans SVG with DOMPurify's SVG profile and writes it as XML, ready for any exporter. */
export function cleanSvg(svg: string): string | null {
  const element = DOMPurify.sanitize(svg, SVG_ONLY)?.firstElementChild;
  if (!element || element.localName !== 'svg') return null;
  return new XMLSerializer().serializeToString(element);
}

/**
 * `cleanSvg` of each picture, in one pass of the cleaner: its set-up per call
 * outweighs a small formula. Anything but one picture per input after cleaning
 * (a picture that is not one whole SVG element) is cleaned one by one instead.
 */
export function cleanSvgs(svgs: string[]): Array<string | null> {
  if (svgs.length < 2 || !svgs.every((svg) => /^<svg[\s>]/.test(svg) && svg.endsWith('</svg>'))) return svgs.map(cleanSvg);
  const elements = [...(DOMPurify.sanitize(svgs.join(''), SVG_ONLY)?.children ?? [])];
  if (elements.length !== svgs.length || elements.some((e) => e.localName !== 'svg')) return svgs.map(cleanSvg);
  const serializer = new XMLSerializer();
  return elements.map((e) => serializer.serializeToString(e));
}

/** What the native side lists for the last document asked: exporting it again asks nothing. */
function lastListing<T>(command: string): (markdown: string) => Promise<T[]> {
  let last: { markdown: string; list: T[] } | null = null;
  return async (markdown) => {
    if (last?.markdown !== markdown) last = { markdown, list: await invoke<T[]>(command, { markdown }) };
    return last.list;
  };
}

const listDiagrams = lastListing<string>('list_diagrams');
const listFormulas = lastListing<Formula>('list_math');

/** Drawn pieces by key, the latest last, bounded. */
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

/** Work on diagrams between turns of the page: each turn costs a frame, so not after every diagram. */
const DIAGRAM_TURN_MS = 250;

/**
 * How an export's diagrams share the page: `gentle` while the user still types
 * into a dialog, when the page gets a turn after every diagram; `stopped` once
 * the export was cancelled, when the rest are left undrawn.
 */
export interface DiagramPace {
  gentle(): boolean;
  stopped(): boolean;
}

const STEADY: DiagramPace = { gentle: () => false, stopped: () => false };

/**
 * Each diagram rendered once; a failure is reported and leaves the fence as code.
 * The page gets turns between diagrams: for the user, and for the formula
 * worker, whose code and answers pass through the page's thread.
 */
export async function collectDiagrams(markdown: string, pace: DiagramPace = STEADY): Promise<Pieces> {
  const pieces: Pieces = { map: {}, failed: [] };
  const start = performance.now();
  const steadyTurn = pageTurns(DIAGRAM_TURN_MS);
  const turn = () => (pace.gentle() ? nextTask() : steadyTurn());
  let kept = 0;
  const drawn: number[] = [];
  for (const source of await listDiagrams(markdown)) {
    const svgKept = drawnDiagrams.get(source);
    if (svgKept !== undefined) {
      pieces.map[source] = svgKept;
      kept++;
      continue;
    }
    await turn();
    if (pace.stopped()) break;
    const drawing = performance.now();
    try {
      const text = await diagramSvgText(source);
      if (text.kept) kept++;
      else drawn.push(performance.now() - drawing);
      const svg = cleanSvg(text.svg);
      if (svg) {
        pieces.map[source] = svg;
        drawnDiagrams.set(source, svg);
      } else pieces.failed.push({ kind: 'diagram', source });
    } catch {
      pieces.failed.push({ kind: 'diagram', source });
    }
  }
  // Where an export's time goes, for profiles and the export bench: each drawing
  // in order (the first loads mermaid and its diagram type), and how many
  // diagrams the editor or an earlier export had drawn.
  performance.measure('export: diagrams', { start, detail: { kept, drawn } });
  return pieces;
}

/** Formula drawings' keys: the source, and the definitions in force where it stands. */
const formulaStates = new FormulaStates(20000);

/**
 * Which formulas a document's export sends to be drawn, in its order: those not
 * kept, and from the first that may change the TeX state on, every formula up
 * to the last not kept, so that each sees what those before it define.
 */
function formulasToDraw(list: Formula[], kept: Array<string | undefined>): number[] {
  const from = firstStateChange(list);
  const last = kept.lastIndexOf(undefined);
  const chosen: number[] = [];
  const asked = new Set<string>();
  list.forEach((formula, i) => {
    if (i >= from) {
      if (i <= last) chosen.push(i);
    } else if (kept[i] === undefined && !asked.has(sourceKey(formula))) {
      asked.add(sourceKey(formula));
      chosen.push(i);
    }
  });
  return chosen;
}

/**
 * Every formula the native side lists, drawn by MathJax (started only when
 * there is one) in its worker. A formula MathJax cannot typeset is kept too, as
 * "", so that it does not make every export redraw the formulas before it.
 */
export async function collectFormulas(markdown: string): Promise<Pieces> {
  const pieces: Pieces = { map: {}, failed: [] };
  const start = performance.now();
  const list = await listFormulas(markdown);
  performance.measure('export: listing formulas', { start });
  const keys = formulaStates.keys(list);
  const svgs = keys.map((key) => drawnFormulas.get(key));
  const chosen = formulasToDraw(list, svgs);
  if (chosen.length > 0) {
    const start = performance.now();
    // Each part cleaned as it comes, while the worker draws the next.
    const cleaned: Array<string | null> = [];
    let lastCame = start;
    let cleaningMs = 0;
    const drawn = await drawFormulas(
      chosen.map((i) => list[i]),
      (from, part, last) => {
        if (last) lastCame = performance.now();
        const cleaning = performance.now();
        const clean = cleanSvgs(part.filter((svg): svg is string => !!svg));
        let at = 0;
        part.forEach((svg, k) => (cleaned[from + k] = svg ? clean[at++] : null));
        cleaningMs += performance.now() - cleaning;
      },
    );
    const { where, loadedMs, drawnMs } = drawn;
    performance.measure('export: drawing formulas', { start, end: lastCame, detail: { where, loadedMs, drawnMs } });
    performance.measure('export: cleaning formulas', { start: lastCame, detail: { cleaningMs } });
    const now = new Map<string, string>();
    chosen.forEach((i, n) => {
      const svg = cleaned[n] ?? '';
      drawnFormulas.set(keys[i], svg);
      now.set(keys[i], svg);
      svgs[i] = svg;
    });
    // A duplicate of a formula drawn now, before the first definition, is not asked again.
    keys.forEach((key, i) => (svgs[i] ??= now.get(key)));
  }
  list.forEach((formula, i) => {
    const svg = svgs[i];
    if (svg) pieces.map[sourceKey(formula)] = svg;
    else pieces.failed.push({ kind: 'formula', source: formula.tex });
  });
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
