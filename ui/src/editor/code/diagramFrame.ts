// The diagram frame's script: mermaid in a document of its own. Mermaid adds a
// style sheet to the document for each diagram and measures the labels: in the
// editor's document every drawing restyled the whole document twice (tens of
// milliseconds per diagram at a hundred pages, more in longer ones); here it
// restyles a document that holds nothing else.
import mermaid from 'mermaid';
import { DIAGRAM_FACES, MERMAID_SETTINGS, drawWith, type DiagramFrameApi } from './diagramDrawing';

mermaid.initialize(MERMAID_SETTINGS);
// Labels are measured once their faces are in (the page's, served from memory).
const faces = Promise.all(DIAGRAM_FACES.map((face) => document.fonts.load(face))).catch(() => {});

const api: DiagramFrameApi = {
  async drawDiagram(id, source) {
    await faces;
    return drawWith(mermaid, document, id, source);
  },
};
Object.assign(window, { vaxelDiagrams: api });
