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

export const SIDEBAR_MIN_WIDTH = 180;
export const SIDEBAR_MAX_SHARE = 0.6;
export const MAX_RECENT_FOLDERS = 7;

/** A sidebar width in whole px, within 180 … max(180, 0.6 × the window's width). */
export function clampSidebarWidth(px: number, windowWidth: number): number {
  return Math.round(
    Math.min(Math.max(SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_SHARE * windowWidth), Math.max(SIDEBAR_MIN_WIDTH, px)),
  );
}

/** The stored sidebar width, clamped for a window `windowWidth` wide; null when unusable. */
export function readSidebarWidthPref(windowWidth: number): number | null {
  const value = readNonZeroNumber('sidebarWidth');
  return value === null ? null : clampSidebarWidth(value, windowWidth);
}

export function writeSidebarWidthPref(px: number): void {
  writePref('sidebarWidth', String(px));
}

/** Recent folders, newest first: at most 7, string entries only; unparsable text gives none. */
export function readRecentFoldersPref(): string[] {
  const raw = readPref('recentFolders');
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry): entry is string => typeof entry === 'string').slice(0, MAX_RECENT_FOLDERS);
  } catch {
    return [];
  }
}

/** Stores the recent folders, newest first; only the first 7 are kept. */
export function writeRecentFoldersPref(folders: readonly string[]): void {
  writePref('recentFolders', JSON.stringify(folders.slice(0, MAX_RECENT_FOLDERS)));
}

/** Terminal font size in px, accepted only within 8–32; null otherwise. */
export function readTerminalFontSizePref(): number | null {
  const value = readNonZeroNumber('terminalFontSize');
  return value !== null && value >= 8 && value <= 32 ? value : null;
}

/** Terminal panel height in px: accepted when above 0, clamped to 120 … 0.8 × window height and rounded. */
export function readTerminalHeightPref(windowHeight: number): number | null {
  const value = readNonZeroNumber('terminalHeight');
  if (value === null || value <= 0) return null;
  return Math.round(Math.min(0.8 * windowHeight, Math.max(120, value)));
}

/** The chosen HTTP environment; a name not among the loaded ones gives "" (no environment). */
export function readHttpEnvPref(names: readonly string[]): string {
  const raw = readPref('httpEnv') ?? '';
  return names.includes(raw) ? raw : '';
}
