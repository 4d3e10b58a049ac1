// The parts of a search as named performance measures ("vaxel-find-…"), read
// by bench/find for the breakdown of one search's task and of the next frame.

/** Runs `run` as the performance measure `vaxel-find-<part>`. */
export function timed<T>(part: string, run: () => T): T {
  const start = performance.now();
  try {
    return run();
  } finally {
    performance.measure(`vaxel-find-${part}`, { start });
  }
}
