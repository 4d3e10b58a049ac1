// The one way the page shows a document's rendered HTML inside itself (history
// and export previews). The frame runs no script and gets an opaque origin: the
// sandbox grants nothing, so the preview can neither call a command nor reach
// this page, whatever the rendered HTML holds. The security policy allows frames
// made this way (srcdoc) and no frame from anywhere else.

/** Sandbox flags of every preview frame: none. Never add allow-scripts or allow-same-origin. */
export const PREVIEW_SANDBOX = '';

/** A frame showing `html`; the caller places it in the page. */
export function createPreviewFrame(html: string, title = 'Preview'): HTMLIFrameElement {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', PREVIEW_SANDBOX);
  frame.setAttribute('referrerpolicy', 'no-referrer');
  frame.title = title;
  frame.srcdoc = html;
  return frame;
}

/** Replaces what an existing preview frame shows. */
export function setPreviewContent(frame: HTMLIFrameElement, html: string): void {
  frame.setAttribute('sandbox', PREVIEW_SANDBOX);
  frame.srcdoc = html;
}
