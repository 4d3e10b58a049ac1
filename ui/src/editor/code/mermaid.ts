// Mermaid diagrams rendered to SVG, strict security level, and cleaned before
// they reach the DOM.
import DOMPurify from 'dompurify';
import { drawDiagramSvg } from './diagramFrameHost';

let counter = 0;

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
  const trimmed = source.trim();
  const svg = await drawDiagramSvg(`vaxel-mermaid-${++counter}`, trimmed);
  const element = sanitizeSvg(svg);
  remember(trimmed, svg);
  return element;
}

/**
 * A diagram as mermaid's SVG text, and whether it was kept: the drawing of an
 * earlier render of the same source (the editor's, say), or a new one. Exports
 * clean it once, their own way.
 */
export async function diagramSvgText(source: string): Promise<{ svg: string; kept: boolean }> {
  const trimmed = source.trim();
  const kept = drawn.get(trimmed);
  const svg = kept ?? (await drawDiagramSvg(`vaxel-mermaid-${++counter}`, trimmed));
  remember(trimmed, svg);
  return { svg, kept: kept !== undefined };
}

/** Loads mermaid ahead of drawing, for an export about to need it. */
export { prepareDiagramDrawing } from './diagramFrameHost';
