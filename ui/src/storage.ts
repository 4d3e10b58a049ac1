// Preferences live in the web view's local storage only. Every access is
// guarded: a storage failure leaves the default and a failed write is ignored.

/** Reads a key; null when absent or when storage is unavailable. */
export function readPref(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes a key; failures are ignored. */
export function writePref(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the setting still applies for this session.
  }
}

/** The stored value as a non-zero finite number, else null. */
export function readNonZeroNumber(key: string): number | null {
  const raw = readPref(key);
  if (raw === null || raw.trim() === '') return null;
  const value = Number(raw);
  return Number.isFinite(value) && value !== 0 ? value : null;
}

/** Autosave is on unless the stored text is exactly "false". */
export function readAutosavePref(): boolean {
  return readPref('autosave') !== 'false';
}

/** Remote images are off unless the stored text is exactly "true". */
export function readRemoteImagesPref(): boolean {
  return readPref('remoteImages') === 'true';
}

export const SPELLCHECK_VALUES = ['off', 'en', 'it', 'both'] as const;
export type SpellcheckChoice = (typeof SPELLCHECK_VALUES)[number];

/** The spell-check choice; any value outside the four gives "both". */
export function readSpellcheckPref(): SpellcheckChoice {
  const raw = readPref('spellcheck');
  return (SPELLCHECK_VALUES as readonly string[]).includes(raw ?? '') ? (raw as SpellcheckChoice) : 'both';
}

/** The stored theme value, applied unchanged; "auto" when none is stored. */
export function readThemePref(): string {
  return readPref('theme') ?? 'auto';
}

/** Width of the first pane in percent, clamped to 20–80; null when unusable. */
export function readSplitPercentPref(): number | null {
  const value = readNonZeroNumber('splitPercent');
  return value === null ? null : Math.min(80, Math.max(20, value));
}
