// What the diagram frame and the page share: mermaid's settings and one drawing.
// The page draws through its frame, and itself only where no frame can start.

type MermaidApi = typeof import('mermaid').default;

/** Labels as SVG text, not HTML inside foreignObject: they survive sanitising intact. */
export const MERMAID_SETTINGS: Parameters<MermaidApi['initialize']>[0] = {
  startOnLoad: false,
  securityLevel: 'strict',
  theme: 'default',
  htmlLabels: false,
  flowchart: { htmlLabels: false },
  // Labels are measured in the face the PDF draws them with.
  fontFamily: '"Open Sans", sans-serif',
  // A diagram that fails is reported by its caller, never drawn into the page.
  suppressErrorRendering: true,
};

/** The faces labels may be drawn in: loaded before the first diagram is measured. */
export const DIAGRAM_FACES = ['16px', 'italic 16px', '600 16px', 'bold 16px'].map((f) => `${f} "Open Sans"`);

/** Draws one diagram as SVG text; the scratch elements mermaid leaves on a failure go too. */
export async function drawWith(mermaid: MermaidApi, doc: Document, id: string, source: string): Promise<string> {
  try {
    return (await mermaid.render(id, source)).svg;
  } finally {
    doc.getElementById(id)?.remove();
    doc.getElementById(`d${id}`)?.remove();
  }
}

/** What the frame's window offers the page. */
export interface DiagramFrameApi {
  drawDiagram(id: string, source: string): Promise<string>;
}
