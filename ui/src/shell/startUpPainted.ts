// The moments after the page's start-up: its first screen shown, then the
// modules it loads right after (code block and image views, source mode's view)
// in. Work that holds the native side's main loop for long (loading the spelling
// dictionaries) waits for both: the window is drawn and editable first, and the
// native side serves those modules' files before it is held.
let markPainted: () => void = () => {};
const painted = new Promise<void>((resolve) => {
  markPainted = resolve;
});
let markLoaded: () => void = () => {};
const loaded = new Promise<void>((resolve) => {
  markLoaded = resolve;
});

/** Resolves once start-up has ended and the frame after it was painted. */
export function startUpPainted(): Promise<void> {
  return painted;
}

/** Called once by start-up, in the task after its last frame. */
export function markStartUpPainted(): void {
  markPainted();
}

/** Resolves once the modules loaded after the first screen are in (or failed to come). */
export function startUpLoaded(): Promise<void> {
  return loaded;
}

/** Called once by the page's entry when those modules have settled. */
export function markStartUpLoaded(): void {
  // For the benchmarks: a document opened before this waits for its reader's module.
  document.documentElement.dataset.startupLoaded = String(Math.round(performance.now()));
  markLoaded();
}
