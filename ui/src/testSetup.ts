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
