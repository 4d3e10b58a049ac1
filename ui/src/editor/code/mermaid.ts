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

/**
 * The SVG text of diagrams drawn lately, by trimmed source, the latest last:
 * an export takes the diagrams the editor has drawn, and those of an earlier
 * export, instead of drawing them again. An edited diagram is another source.
 */
const drawn = new Map<string, string>();
const DRAWN_KEPT = 200;

function remember(source: string, svg: string): void {
  drawn.delete(source);
  drawn.set(source, svg);
  if (drawn.size > DRAWN_KEPT) drawn.delete(drawn.keys().next().value as string);
}

/** Renders a diagram's source to an SVG element. */
export async function renderMermaid(source: string): Promise<Element> {
  const mermaid = await mermaidApi();
  const id = `vaxel-mermaid-${++counter}`;
  const trimmed = source.trim();
  try {
    const { svg } = await mermaid.render(id, trimmed);
    const element = sanitizeSvg(svg);
    remember(trimmed, svg);
    return element;
  } finally {
    // A failed render leaves its scratch element behind.
    document.getElementById(id)?.remove();
    document.getElementById(`d${id}`)?.remove();
  }
}

/** A diagram as SVG: the drawing kept from an earlier render of the same source, or a new one. */
export async function diagramSvg(source: string): Promise<Element> {
  const trimmed = source.trim();
  const svg = drawn.get(trimmed);
  if (svg === undefined) return renderMermaid(trimmed);
  remember(trimmed, svg);
  return sanitizeSvg(svg);
}
