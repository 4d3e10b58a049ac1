// Dropped paths become shell words: plain ones as they are, anything else in
// single quotes, so no path can run a command or split into two words.

const PLAIN_PATH = /^[A-Za-z0-9_@%+=:,./-]+$/;

/** One path as a shell word. */
export function quoteTerminalPath(path: string): string {
  if (path !== '' && PLAIN_PATH.test(path)) return path;
  return `'${path.replace(/'/g, "'\\''")}'`;
}

/** The text pasted for dropped paths: the words joined by spaces, and one trailing space. */
export function droppedPathsText(paths: readonly string[]): string {
  return paths.map(quoteTerminalPath).join(' ') + ' ';
}
