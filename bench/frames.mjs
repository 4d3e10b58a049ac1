// Frames while typing and in the pauses after it, the same way in every bench:
// a frame is the gap between two animation frames of the page, and the first
// frame after a burst's last key paints that key, so it counts as typing; the
// frames after it, up to the end of the pause, belong to the pause.

/** Frames over this long in a pause are what a user sees as a stall. */
export const LONG_FRAME_MS = 50;

/** Page script: records every frame's end and gap, and every input event, from now on. */
export const RECORD_FRAMES = `
  const r = (window.__frames = { frames: [], inputs: [] });
  let last = performance.now();
  const tick = (t) => { r.frames.push([t, t - last]); last = t; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  document.addEventListener('input', () => r.inputs.push(performance.now()), true);`;

/** Page script: the time of the last input event so far (call it when a burst's keys are all in, before its pause). */
export const LAST_INPUT = 'return window.__frames.inputs[window.__frames.inputs.length - 1]';

/** Page script: what RECORD_FRAMES gathered. */
export const READ_FRAMES = 'return window.__frames';

/**
 * Splits the recorded frames into typing and pause frames, given each burst's last
 * input time and the pause after it.
 */
export function frameFigures({ frames, inputs }, burstEnds, pauseMs) {
  const inPause = (end) => burstEnds.some((last) => end > last && end <= last + pauseMs);
  const typingFrames = frames.filter(([end]) => end > inputs[0] && !inPause(end));
  const pauseFrames = [];
  for (const last of burstEnds) {
    const after = frames.filter(([end]) => end > last && end <= last + pauseMs);
    typingFrames.push(...after.slice(0, 1));
    pauseFrames.push(...after.slice(1));
  }
  const longest = (list) => Math.max(0, ...list.map(([, gap]) => gap));
  const long = pauseFrames.map(([, gap]) => gap).filter((gap) => gap > LONG_FRAME_MS);
  return { typingMax: longest(typingFrames), pauseMax: longest(pauseFrames), pauseLong: long.length, pauseLongMs: long };
}
