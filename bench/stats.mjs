// Figures over runs, the same way in every bench: the median of an even count is
// the mean of the middle two, a percentile is the nearest rank, and every line
// of figures carries the machine's load when it was taken.
import { readFileSync } from 'node:fs';

const sorted = (xs) => [...xs].sort((a, b) => a - b);

export function median(xs) {
  if (xs.length === 0) return NaN;
  const s = sorted(xs);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 === 1 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

/** The p-th percentile by nearest rank. */
export function percentile(xs, p) {
  if (xs.length === 0) return NaN;
  const s = sorted(xs);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
}

/** The machine's load averages (1, 5 and 15 minutes), as /proc/loadavg gives them. */
export function loadavg() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

/** True when the bench runs on a tiny input only, to prove it still runs. */
export const SMOKE = process.env.BENCH_SMOKE === '1';
