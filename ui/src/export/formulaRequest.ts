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

/**
 * Formulas drawn so far, sent as the worker goes so that the page cleans them
 * meanwhile: the pictures of the request's formulas from `from` on, in order,
 * each its SVG markup or null when MathJax cannot typeset it. The last part
 * carries how long the worker took.
 */
export interface FormulaPart {
  id: number;
  from: number;
  svgs: Array<string | null>;
  last: boolean;
  /** On the last part: how long the worker took to load MathJax, from its start. */
  loadedMs?: number;
  /** On the last part: how long the worker took to draw the request's formulas. */
  drawnMs?: number;
}

/** A formula drawn on its own: one that throws is null, and the rest still draw. */
export function drawOne({ tex, display }: Formula, draw: (tex: string, display: boolean) => string | null): string | null {
  try {
    return draw(tex, display);
  } catch {
    return null;
  }
}
