// The cursor's blink during a flood of output. Every frame of a flood redraws the
// cursor, and a blinking cursor restarts its animation each time: it looks steady
// anyway, and the restarts cost a good part of each frame. So the blink rests
// while a large backlog is parsed and comes back once the output has been quiet
// for a moment; typing and ordinary output never reach the mark.

/** Unparsed bytes from which output counts as a flood. */
export const FLOOD_MARK = 1024 * 1024;
/** How long the output must stay quiet before the cursor blinks again. */
export const QUIET_MS = 400;

interface BlinkingTerminal {
  options: { cursorBlink?: boolean };
}

export class FloodCursor {
  private resting = false;
  private wroteSinceCheck = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly term: BlinkingTerminal,
    private readonly unparsed: () => number,
  ) {}

  /** Call after each write of output into the terminal. */
  wrote(): void {
    this.wroteSinceCheck = true;
    if (this.resting || this.unparsed() < FLOOD_MARK || !this.term.options.cursorBlink) return;
    this.resting = true;
    this.term.options.cursorBlink = false;
    this.timer = setInterval(() => this.check(), QUIET_MS);
  }

  private check(): void {
    const quiet = !this.wroteSinceCheck && this.unparsed() === 0;
    this.wroteSinceCheck = false;
    if (!quiet) return;
    this.stop();
    this.term.options.cursorBlink = true;
  }

  /** Forgets the flood without touching the terminal (it is going away). */
  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.resting = false;
  }
}
