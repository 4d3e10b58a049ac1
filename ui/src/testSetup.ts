import { afterAll } from 'vitest';
import { loadMarkdownReader } from './editor/markdown/markdownTree';

// jsdom lacks a few browser interfaces the editor components use.
class NoIntersectionObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
  takeRecords(): [] {
    return [];
  }
}
const g = globalThis as Record<string, unknown>;
g.IntersectionObserver ??= NoIntersectionObserver;
g.ResizeObserver ??= NoIntersectionObserver;

// A page's timers end with it, as they do in a browser when the page goes away:
// none that a test file leaves behind may fire once its document is gone, which
// on a loaded machine is well after the file's last test.
type Timer = ReturnType<typeof setTimeout>;
const pageTimers = new Set<Timer>();
const { setTimeout: startTimeout, clearTimeout: endTimeout, setInterval: startInterval, clearInterval: endInterval } =
  globalThis;
g.setTimeout = (run: (...a: unknown[]) => void, ms?: number, ...a: unknown[]) => {
  const timer: Timer = startTimeout(() => {
    pageTimers.delete(timer);
    run(...a);
  }, ms);
  pageTimers.add(timer);
  return timer;
};
g.clearTimeout = (timer?: Timer) => {
  if (timer !== undefined) pageTimers.delete(timer);
  endTimeout(timer);
};
g.setInterval = (run: (...a: unknown[]) => void, ms?: number, ...a: unknown[]) => {
  const timer = startInterval(run, ms, ...a);
  pageTimers.add(timer);
  return timer;
};
g.clearInterval = (timer?: Timer) => {
  if (timer !== undefined) pageTimers.delete(timer);
  endInterval(timer);
};
afterAll(() => {
  for (const timer of pageTimers) endTimeout(timer);
  pageTimers.clear();
});

// The page loads the fast Markdown reader after its first screen; tests read documents at once.
await loadMarkdownReader();
