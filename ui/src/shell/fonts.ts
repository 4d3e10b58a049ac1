// Loading the body font's faces before the first document is laid out. The
// engine loads a web font face only once laid-out text needs it, and every face
// that arrives afterwards makes it lay out all the text again: on a large
// document each late face (italic, bold, the task-box symbols) cost as much as
// the first layout.

/** Weights and styles the editor's text uses, as CSS font shorthand prefixes. */
export const TEXT_FACES = ['400', 'italic 400', '600', '700'];
/** Characters whose faces are loaded: letters and the list and task labels. */
export const FACE_SAMPLE = 'Aa\u2022\u2610\u2611';
/** Start-up never waits longer than this for fonts. */
export const FONT_WAIT_MS = 1500;

/** Loads the faces of `family` for the editor's weights; resolves when done, failed or timed out. */
export async function preloadTextFonts(
  fonts: Pick<FontFaceSet, 'load'> | undefined = document.fonts,
  family = getComputedStyle(document.body).fontFamily,
  waitMs = FONT_WAIT_MS,
): Promise<void> {
  if (!fonts || !family) return;
  const loads = TEXT_FACES.map((face) => fonts.load(`${face} 16px ${family}`, FACE_SAMPLE).catch(() => []));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, waitMs);
  });
  await Promise.race([Promise.all(loads), timeout]);
  clearTimeout(timer);
}

let textFonts: Promise<void> | null = null;

/** Starts loading the text faces, once. */
export function startTextFontsLoad(): void {
  textFonts ??= preloadTextFonts();
}

/**
 * Resolves once the text faces are in, failed or timed out, starting their
 * load if nothing has. Only loading a document waits for them: an empty window
 * is ready before its fonts, and its little text is drawn again when they arrive.
 */
export function textFontsLoaded(): Promise<void> {
  startTextFontsLoad();
  return textFonts!;
}
