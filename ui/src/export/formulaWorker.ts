// The formula worker: MathJax typesets TeX to SVG here, over its own light DOM,
// so the page's thread stays free for the diagrams (which need the page) and
// for the user while an export is prepared.
import { newTexDrawing } from '../editor/math/texToSvg';
import { drawOne, type FormulaPart, type FormulaRequest } from './formulaRequest';

// Since the worker started: how long loading MathJax took, for the export's measures.
const loadedMs = performance.now();

/** Drawing between two parts sent to the page: enough to make its cleaning of a part worth a task. */
const PART_MS = 50;

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<FormulaRequest>) => void) | null;
  postMessage(message: FormulaPart): void;
};

// Each request is one document's formulas in order, drawn from a clean TeX
// state. The next state is set up once the answer is out, not while an export waits.
let next = newTexDrawing();
scope.onmessage = ({ data: { id, formulas } }) => {
  const start = performance.now();
  let from = 0;
  let part: Array<string | null> = [];
  let partStart = start;
  formulas.forEach((formula, i) => {
    part.push(drawOne(formula, next));
    if (i < formulas.length - 1 && performance.now() - partStart >= PART_MS) {
      scope.postMessage({ id, from, svgs: part, last: false });
      from = i + 1;
      part = [];
      partStart = performance.now();
    }
  });
  scope.postMessage({ id, from, svgs: part, last: true, loadedMs, drawnMs: performance.now() - start });
  next = newTexDrawing();
};
