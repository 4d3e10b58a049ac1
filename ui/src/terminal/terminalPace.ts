// Output pacing: the native side sends a terminal's next piece of output only
// once the page says it is ready, and the page says so when the terminal has
// parsed its backlog down to a low mark. A flood then never queues more than a
// bounded backlog, so the window stays current and Ctrl+C shows soon after.

/**
 * Bytes a terminal may hold unparsed before the native side waits. Large enough
 * that parsing never runs dry while the next delivery is on its way: a terminal
 * that runs dry draws a frame instead, and frames, not parsing, are what a flood
 * costs. A fifth of a second or so of parsing once the parser is warm: what a
 * Ctrl+C still has to show before the prompt.
 */
export const PACE_LOW_MARK = 4 * 1024 * 1024;

/** One terminal's backlog of written but not yet parsed bytes. */
export class Backlog {
  private pending = 0;
  private waiters: Array<() => void> = [];

  /** Counts `size` bytes in; call `done` once the terminal has parsed them. */
  add(size: number): () => void {
    this.pending += size;
    return () => {
      this.pending -= size;
      if (this.pending <= PACE_LOW_MARK) this.release();
    };
  }

  /** Bytes written but not yet parsed. */
  get size(): number {
    return this.pending;
  }

  /** Settles when the backlog is at or below the low mark. */
  ready(): Promise<void> {
    if (this.pending <= PACE_LOW_MARK) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  /** Lets every waiter go (the terminal is gone). */
  release(): void {
    const waiting = this.waiters;
    this.waiters = [];
    for (const resolve of waiting) resolve();
  }
}

declare global {
  interface Window {
    __vaxelPace?: (name: string, payload: unknown) => Promise<void> | null;
  }
}

/** Answers the native side's "ready for more?" for terminal output. */
export function installPace(backlogOf: (id: number) => Backlog | null): void {
  window.__vaxelPace = (name, payload) => {
    if (name !== 'term-data') return null;
    const id = (payload as { id?: unknown } | null)?.id;
    const backlog = typeof id === 'number' ? backlogOf(id) : null;
    return backlog ? backlog.ready() : null;
  };
}
