// What an export draws with, MathJax in the formula worker and mermaid in the
// diagram frame, loaded as the export is asked for, beside the export's own
// modules and the native listings rather than after them. Not when a document
// opens: mermaid loads on the page's thread (a task of about 100 ms, in the
// middle of a large document's load), MathJax's worker holds some 20 MB, and a
// template such as `${title}$` in a code block already looks like a formula.
// A text that only looks as if it held formulas or diagrams costs a load,
// never a wrong picture.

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
