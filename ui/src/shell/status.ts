// The status bar's word and character counts.

/** Number of maximal runs of non-whitespace characters. */
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const blank = isBlank(text.charCodeAt(i));
    if (!blank && !inWord) words++;
    inWord = !blank;
  }
  return words;
}

// The characters JavaScript's \s matches, tested by code so one pass stays cheap on large documents.
function isBlank(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/** The status text for a document text and a selected text. */
export function statusCountsText(text: string, selection: string): string {
  return statusCountsFor(countWords(text), text.length, selection);
}

/** The status text for a document counted already and a selected text. */
export function statusCountsFor(n: number, characters: number, selection: string): string {
  const parts = [`${n} ${n === 1 ? 'word' : 'words'}`, `${characters} characters`];
  const w = countWords(selection);
  if (w > 0) parts.unshift(`${w} selected (${selection.length} characters)`);
  return parts.join('  \u00b7  ');
}

/** Rewrites the status bar's counts. */
export function showStatusCounts(text: string, selection: string): void {
  const el = document.getElementById('status-text');
  if (el) el.textContent = statusCountsText(text, selection);
}
