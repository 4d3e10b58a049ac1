// The page's side of the diagram frame: a hidden frame of the page's own origin
// that runs mermaid over a document of its own (see diagramFrame.ts). Should the
// frame not start, the same script runs in the page and draws in its document.
import frameScript from './diagramFrame.ts?worker&url';
import type { DiagramFrameApi } from './diagramDrawing';

let ready: Promise<DiagramFrameApi> | null = null;
let frame: HTMLIFrameElement | null = null;

/** The page's Open Sans faces, for the frame to measure labels in the same face. */
function fontFaces(): string {
  const rules: string[] = [];
  for (const sheet of document.styleSheets) {
    let list: CSSRuleList;
    try {
      list = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of list) {
      if (rule instanceof CSSFontFaceRule && rule.style.getPropertyValue('font-family').includes('Open Sans')) rules.push(rule.cssText);
    }
  }
  return rules.join('\n');
}

function apiOf(win: Window | null): DiagramFrameApi | null {
  return (win as unknown as { vaxelDiagrams?: DiagramFrameApi } | null)?.vaxelDiagrams ?? null;
}

function startFrame(): Promise<DiagramFrameApi> {
  return new Promise((resolve, reject) => {
    const f = document.createElement('iframe');
    f.className = 'diagram-frame';
    f.setAttribute('aria-hidden', 'true');
    f.tabIndex = -1;
    f.srcdoc = `<!doctype html><html><head><meta charset="utf-8"><style>${fontFaces()}</style></head><body style="margin:0"></body></html>`;
    f.addEventListener(
      'load',
      () => {
        const doc = f.contentDocument;
        if (!doc) return reject(new Error('the diagram frame has no document'));
        const script = doc.createElement('script');
        script.type = 'module';
        script.src = frameScript;
        script.onload = () => {
          const api = apiOf(f.contentWindow);
          if (api) resolve(api);
          else reject(new Error('the diagram frame did not start'));
        };
        script.onerror = () => reject(new Error('the diagram frame did not start'));
        doc.head.append(script);
      },
      { once: true },
    );
    frame = f;
    document.body.append(f);
  });
}

async function drawInPage(): Promise<DiagramFrameApi> {
  frame?.remove();
  frame = null;
  await import(/* @vite-ignore */ frameScript);
  const api = apiOf(window);
  if (!api) throw new Error('mermaid did not start');
  return api;
}

/**
 * The frame's body as wide as the page's and in its font: what mermaid drew in
 * the page before, it draws the same in the frame (a Gantt chart takes the
 * width of its container).
 */
function matchPage(): void {
  const body = frame?.contentDocument?.body;
  if (!frame || !body) return;
  const width = `${document.body.clientWidth}px`;
  if (frame.style.width !== width) frame.style.width = width;
  const page = getComputedStyle(document.body);
  body.style.fontFamily = page.fontFamily;
  body.style.fontSize = page.fontSize;
  body.style.lineHeight = page.lineHeight;
}

function drawer(): Promise<DiagramFrameApi> {
  ready ??= startFrame().catch(drawInPage);
  return ready;
}

/** Starts the frame and mermaid in it, so that the first diagram does not wait for them. */
export function prepareDiagramDrawing(): void {
  drawer().catch(() => {});
}

/** One diagram drawn as SVG text by mermaid, under the element id given. */
export async function drawDiagramSvg(id: string, source: string): Promise<string> {
  const api = await drawer();
  matchPage();
  return api.drawDiagram(id, source);
}
