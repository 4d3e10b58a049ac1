// Mermaid diagrams rendered to SVG, strict security level, and cleaned before
// they reach the DOM.
import DOMPurify from 'dompurify';

type MermaidApi = typeof import('mermaid').default;
let ready: Promise<MermaidApi> | null = null;
let counter = 0;

function mermaidApi(): Promise<MermaidApi> {
  if (!ready) {
    ready = import('mermaid').then(({ default: mermaid }) => {
      // Labels as SVG text, not HTML inside foreignObject: they survive sanitising intact.
      mermaid.initialize({
        startOnLoad: false,
        securityLevel: 'strict',
        theme: 'default',
        htmlLabels: false,
        flowchart: { htmlLabels: false },
        // Labels are measured in the face the PDF draws them with.
        fontFamily: '"Open Sans", sans-serif',
        // A diagram that fails is reported by its caller, never drawn into the page.
        suppressErrorRendering: true,
      });
      return mermaid;
    });
  }
  return ready;
}

/** Cleans mermaid's SVG text and parses it into an element. */
export function sanitizeSvg(svg: string): Element {
  const fragment = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    RETURN_DOM_FRAGMENT: true,
  });
  const element = fragment?.firstElementChild;
  if (!element) throw new Error('The diagram produced no picture');
  return element;
}

/** Renders a diagram's source to an SVG element. */
export async function renderMermaid(source: string): Promise<Element> {
  const mermaid = await mermaidApi();
  const id = `vaxel-mermaid-${++counter}`;
  try {
    const { svg } = await mermaid.render(id, source.trim());
    return sanitizeSvg(svg);
  } finally {
    // A failed render leaves its scratch element behind.
    document.getElementById(id)?.remove();
    document.getElementById(`d${id}`)?.remove();
  }
}
