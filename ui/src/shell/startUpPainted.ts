// The moment the page's start-up has shown its first screen. Work that holds the
// native side's main loop for long (loading the spelling dictionaries) waits for
// it, so the window is drawn and editable first.
let markPainted: () => void = () => {};
const painted = new Promise<void>((resolve) => {
  markPainted = resolve;
});

/** Resolves once start-up has ended and the frame after it was painted. */
export function startUpPainted(): Promise<void> {
  return painted;
}

/** Called once by start-up, in the task after its last frame. */
export function markStartUpPainted(): void {
  markPainted();
}
