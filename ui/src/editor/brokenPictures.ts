// A picture the editor cannot show (missing, outside reach, not an image the
// engine decodes) shows a mark with its alternative text, or its path when it
// has none, instead of an empty space.

import { escapeHtmlText } from '../shell/htmlText';

const MARK_PREFIX = 'data:image/svg+xml;utf8,';
const MARK_HEIGHT = 40;
const CHAR_WIDTH = 7.5;
const MIN_WIDTH = 160;
const MAX_WIDTH = 560;
const MAX_LABEL_CHARS = 70;
/** The mark's sign: a picture frame with a crack. */
const BROKEN_SIGN = '<path d="M10 11h20v18H10z M10 24l6-6 4 4 3-3 7 7 M22 11l-3 7 3 4-2 7" fill="none" stroke="#888" stroke-width="1.5"/>';

/** The image that stands for a picture that cannot be shown, labelled `label`. */
export function brokenPictureMark(label: string): string {
  const text = label.length > MAX_LABEL_CHARS ? `${label.slice(0, MAX_LABEL_CHARS)}…` : label;
  const width = Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, 44 + text.length * CHAR_WIDTH)));
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${MARK_HEIGHT}">` +
    `<rect x="0.5" y="0.5" width="${width - 1}" height="${MARK_HEIGHT - 1}" rx="3" fill="#8882" stroke="#8886"/>` +
    BROKEN_SIGN +
    `<text x="38" y="25" font-family="sans-serif" font-size="13" fill="#888">${escapeHtmlText(text)}</text>` +
    '</svg>';
  return MARK_PREFIX + encodeURIComponent(svg);
}

/** True for an image that already shows the mark. */
export function isBrokenPictureMark(src: string): boolean {
  return src.startsWith(MARK_PREFIX);
}

/**
 * Every picture below `root` that fails to load shows the mark; `labelOf`
 * gives its alternative text or path (load errors do not bubble: captured).
 */
export function showBrokenPictures(root: HTMLElement, labelOf: (img: HTMLImageElement) => string): void {
  root.addEventListener(
    'error',
    (event) => {
      const img = event.target;
      if (!(img instanceof HTMLImageElement) || !img.getAttribute('src') || isBrokenPictureMark(img.src)) return;
      img.src = brokenPictureMark(labelOf(img) || 'Picture');
    },
    true,
  );
}
