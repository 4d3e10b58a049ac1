// The formula worker: MathJax typesets TeX to SVG here, over its own light DOM,
// so the page's thread stays free for the diagrams (which need the page) and
// for the user while an export is prepared.
import { texToSvg } from '../editor/math/texToSvg';
import { drawEach, type FormulaRequest } from './formulaRequest';

// Since the worker started: how long loading MathJax took, for the export's measures.
const loadedMs = performance.now();

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<FormulaRequest>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = ({ data }) => scope.postMessage({ id: data.id, svgs: drawEach(data.formulas, texToSvg), loadedMs });
