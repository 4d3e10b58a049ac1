// What the page and the formula worker say to each other, and the drawing both
// sides share: the worker draws with it, the page too when no worker can start.

export interface Formula {
  display: boolean;
  tex: string;
}

export interface FormulaRequest {
  id: number;
  /** One document's formulas in its order, drawn from a clean TeX state. */
  formulas: Formula[];
}

export interface FormulaAnswer {
  id: number;
  /** One per formula, in order: its SVG markup, or null when MathJax cannot typeset it. */
  svgs: Array<string | null>;
  /** How long the worker took to load MathJax, from its start. */
  loadedMs: number;
  /** How long the worker took to draw these formulas. */
  drawnMs: number;
}

/** Every formula drawn on its own: one that throws is null and the rest still draw. */
export function drawEach(formulas: Formula[], draw: (tex: string, display: boolean) => string | null): Array<string | null> {
  return formulas.map(({ tex, display }) => {
    try {
      return draw(tex, display);
    } catch {
      return null;
    }
  });
}
