// Shared by both sides of the terminal benchmark (vaxel's page and the bare page):
// timers that watch one terminal's rows in the DOM.
/* eslint-disable */
window.__benchMeasure = {
  // Resolves with the frame time at which `marker` is first drawn in `rows`.
  whenDrawn(rows, marker) {
    return new Promise((resolve) => {
      const check = () => {
        if (rows.textContent.includes(marker)) {
          requestAnimationFrame((t) => resolve(t));
          return true;
        }
        return false;
      };
      if (check()) return;
      const observer = new MutationObserver(() => {
        if (check()) observer.disconnect();
      });
      observer.observe(rows, { childList: true, subtree: true, characterData: true });
    });
  },
  // Records, for each key pressed in `root`, the time until the first frame in
  // which one more typed character shows in `rows`.
  startEchoTimer(root, rows) {
    const state = { pressed: [], latencies: [], base: null };
    const typedCount = () => (rows.textContent.match(/q/g) || []).length;
    state.base = typedCount();
    root.addEventListener('keydown', (e) => {
      if (e.key === 'q') state.pressed.push(performance.now());
    }, true);
    const frame = (t) => {
      const shown = typedCount() - state.base;
      while (state.latencies.length < Math.min(shown, state.pressed.length))
        state.latencies.push(t - state.pressed[state.latencies.length]);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    window.__benchEcho = state;
  },
};
