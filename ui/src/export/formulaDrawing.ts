// Formulas for an export, drawn by MathJax in a worker of their own: started on
// the first export with formulas and kept, as MathJax stays loaded. Where no
// worker can start, the page draws them itself.
import { drawOne, type Formula, type FormulaPart, type FormulaRequest } from './formulaRequest';

/** Called with each part of the pictures, in order; the last part ends the drawing. */
export type PartOfFormulas = (from: number, svgs: Array<string | null>, last: boolean) => void;

interface Waiting {
  part: PartOfFormulas;
  resolve(answer: FormulaPart): void;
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
  worker.onmessage = ({ data }: MessageEvent<FormulaPart>) => {
    const w = waiting.get(data.id);
    if (!w) return;
    w.part(data.from, data.svgs, data.last);
    if (!data.last) return;
    waiting.delete(data.id);
    w.resolve(data);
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

function askWorker(w: Worker, formulas: Formula[], part: PartOfFormulas): Promise<FormulaPart> {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    waiting.set(id, { part, resolve, reject });
    w.postMessage({ id, formulas } satisfies FormulaRequest);
  });
}

export interface DrawnFormulas {
  where: 'worker' | 'page';
  /** How long the worker took to load MathJax from its start; null when drawn on the page. */
  loadedMs: number | null;
  /** How long the drawing itself took, where it ran. */
  drawnMs: number;
}

/**
 * One document's formulas, in its order, drawn from a clean TeX state: what
 * one defines holds for those after it. Their pictures reach `part` as they
 * are drawn; should the worker fail midway, the page draws them all again.
 */
export async function drawFormulas(formulas: Formula[], part: PartOfFormulas): Promise<DrawnFormulas> {
  const w = formulaWorker();
  if (w) {
    try {
      const { loadedMs, drawnMs } = await askWorker(w, formulas, part);
      return { where: 'worker', loadedMs: loadedMs ?? null, drawnMs: drawnMs ?? 0 };
    } catch {
      // Drawn in the page below.
    }
  }
  const { newTexDrawing } = await import('../editor/math/texToSvg');
  const start = performance.now();
  const draw = newTexDrawing();
  const svgs = formulas.map((formula) => drawOne(formula, draw));
  const drawnMs = performance.now() - start;
  part(0, svgs, true);
  return { where: 'page', loadedMs: null, drawnMs };
}
