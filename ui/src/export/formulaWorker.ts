// The formula worker: MathJax typesets TeX to SVG here, over its own light DOM,
// so the page's thread stays free for the diagrams (which need the page) and
// for the user while an export is prepared.
import { newTexDrawing } from '../editor/math/texToSvg';
import { drawEach, type FormulaRequest } from './formulaRequest';

// Since the worker started: how long loading MathJax took, for the export's measures.
const loadedMs = performance.now();

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<FormulaRequest>) => void) | null;
  postMessage(message: unknown): void;
};

// Each request is one document's formulas in order, drawn from a clean TeX
// state. The next state is set up once the answer is out, not while an export waits.
let next = newTexDrawing();
scope.onmessage = ({ data }) => {
  const start = performance.now();
  const svgs = drawEach(data.formulas, next);
  scope.postMessage({ id: data.id, svgs, loadedMs, drawnMs: performance.now() - start });
  next = newTexDrawing();
};
