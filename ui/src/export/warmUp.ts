// What an export draws with, MathJax in the formula worker and mermaid in the
// diagram frame, loaded ahead: once an opened document with formulas or diagrams
// leaves the user a quiet moment, and at the latest as its export is asked
// for, beside the export's own modules and the native listings rather than
// after them. A text that only looks as if it held formulas or diagrams costs a
// load, never a wrong picture.
import { startUpLoaded } from '../shell/startUpPainted';

/** `$$`, or an inline formula by the dollar rule on one line: "$x$" is one, "$5 and $10" none. */
const MAY_HOLD_FORMULAS = /\$\$|\$[^\s$](?:[^$\n]*[^\s$\\])?\$(?!\d)/;
/** A fence opened for mermaid at the start of a line, a list item's or a quote's. */
const MAY_HOLD_DIAGRAMS = /^[ \t>*+\-\d.]*(?:`{3,}|~{3,})[ \t]*mermaid/im;

/** Whether an export of `markdown` may draw formulas, and diagrams. */
export function mayDraw(markdown: string): { formulas: boolean; diagrams: boolean } {
  return { formulas: MAY_HOLD_FORMULAS.test(markdown), diagrams: MAY_HOLD_DIAGRAMS.test(markdown) };
}

/** Starts loading the formula and diagram libraries the export of `markdown` is about to need. */
export function warmUpFor(markdown: string): void {
  const draws = mayDraw(markdown);
  // For profiles and the export bench: when the libraries began to load.
  performance.mark('export: loading libraries', { detail: draws });
  if (draws.formulas) {
    import('./formulaDrawing').then((m) => m.prepareFormulaDrawing()).catch(() => {});
  }
  if (draws.diagrams) {
    import('../editor/code/diagramFrameHost').then((m) => m.prepareDiagramDrawing()).catch(() => {});
  }
}

/** How long the user leaves the page alone before an opened document's libraries load. */
const QUIET_MS = 1500;
const INPUT_EVENTS = ['keydown', 'pointerdown', 'wheel'] as const;

let waiting: { markdown: string; timer: ReturnType<typeof setTimeout> | null } | null = null;

function restartQuiet(): void {
  if (!waiting) return;
  if (waiting.timer !== null) clearTimeout(waiting.timer);
  waiting.timer = setTimeout(warmUpNow, QUIET_MS);
}

function warmUpNow(): void {
  const markdown = waiting?.markdown;
  waiting = null;
  for (const type of INPUT_EVENTS) removeEventListener(type, restartQuiet, { capture: true });
  if (markdown !== undefined) warmUpFor(markdown);
}

/**
 * The libraries an export of this opened document will draw with, loaded once
 * the window has started and the user has left it alone for a moment: its
 * first export then starts drawing at once. Mermaid loads on the page's thread,
 * so never while the user types; MathJax's worker costs about 20 MB. A later
 * document replaces one still waiting.
 */
export function warmUpWhenQuiet(markdown: string): void {
  const first = waiting === null;
  waiting = { markdown, timer: waiting?.timer ?? null };
  if (!first) return;
  void startUpLoaded().then(() => {
    if (!waiting) return;
    for (const type of INPUT_EVENTS) addEventListener(type, restartQuiet, { capture: true, passive: true });
    restartQuiet();
  });
}
