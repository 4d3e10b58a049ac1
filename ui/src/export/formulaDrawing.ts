// Formulas for an export, drawn by MathJax in a worker of their own: started on
// the first export with formulas and kept, as MathJax stays loaded. Where no
// worker can start, the page draws them itself.
import { drawEach, type Formula, type FormulaAnswer, type FormulaRequest } from './formulaRequest';

interface Waiting {
  resolve(answer: FormulaAnswer): void;
  reject(error: Error): void;
}

let worker: Worker | null | undefined;
let nextId = 0;
const waiting = new Map<number, Waiting>();

function giveUp(error: Error): void {
  worker?.terminate();
  worker = null;
  for (const w of waiting.values()) w.reject(error);
  waiting.clear();
}

/** The worker, started on first need; null once it could not start or failed. */
function formulaWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL('./formulaWorker.ts', import.meta.url), { type: 'module', name: 'formulas' });
  } catch {
    worker = null;
    return null;
  }
  worker.onmessage = ({ data }: MessageEvent<FormulaAnswer>) => {
    const w = waiting.get(data.id);
    waiting.delete(data.id);
    w?.resolve(data);
  };
  // Every formula is caught inside, so an error here means the worker never ran.
  worker.onerror = (event) => {
    event.preventDefault();
    giveUp(new Error(event.message || 'the formula worker failed'));
  };
  worker.onmessageerror = () => giveUp(new Error('the formula worker answered what cannot be read'));
  return worker;
}

/** Starts the worker, which loads MathJax as it starts, ahead of the first formulas. */
export function prepareFormulaDrawing(): void {
  formulaWorker();
}

function askWorker(w: Worker, formulas: Formula[]): Promise<FormulaAnswer> {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    waiting.set(id, { resolve, reject });
    w.postMessage({ id, formulas } satisfies FormulaRequest);
  });
}

export interface DrawnFormulas {
  /** The SVG markup of each formula, in order; null where MathJax cannot typeset it. */
  svgs: Array<string | null>;
  where: 'worker' | 'page';
  /** How long the worker took to load MathJax from its start; null when drawn on the page. */
  loadedMs: number | null;
  /** How long the drawing itself took, where it ran. */
  drawnMs: number;
}

/** One document's formulas, in its order, drawn from a clean TeX state: what one defines holds for those after it. */
export async function drawFormulas(formulas: Formula[]): Promise<DrawnFormulas> {
  const w = formulaWorker();
  if (w) {
    try {
      const { svgs, loadedMs, drawnMs } = await askWorker(w, formulas);
      return { svgs, where: 'worker', loadedMs, drawnMs };
    } catch {
      // Drawn in the page below.
    }
  }
  const { newTexDrawing } = await import('../editor/math/texToSvg');
  const start = performance.now();
  const svgs = drawEach(formulas, newTexDrawing());
  return { svgs, where: 'page', loadedMs: null, drawnMs: performance.now() - start };
}
