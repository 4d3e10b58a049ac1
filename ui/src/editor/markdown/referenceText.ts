// An edit of the text of a reference link written as "[text][]" or "[text]":
// there the text is also the label that finds the link's definition, so the
// edit placed in the author's text leaves a link to nothing. Given the label
// it had ("[new text][old text]"), the link keeps its definition and the rest
// of the line stays as the author wrote it.

/** Index of the unescaped "[" opening the bracket that holds `at`, or −1. */
function openingBracket(text: string, at: number): number {
  let depth = 0;
  for (let i = at - 1; i >= 0; i--) {
    const c = text[i];
    if (c === '\n' && text[i - 1] === '\n') return -1;
    if (c !== '[' && c !== ']') continue;
    let slashes = 0;
    while (i - 1 - slashes >= 0 && text[i - 1 - slashes] === '\\') slashes++;
    if (slashes % 2 === 1) continue;
    if (c === ']') depth++;
    else if (depth === 0) return i;
    else depth--;
  }
  return -1;
}

/** Index of the unescaped "]" closing the bracket opened at `open`, or −1. */
function closingBracket(text: string, open: number): number {
  let depth = 0;
  for (let i = open + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') i++;
    else if (c === '[') depth++;
    else if (c === ']') {
      if (depth === 0) return i;
      depth--;
    }
  }
  return -1;
}

/**
 * `edited`, the author's text `original` with an edit placed in it, with the
 * label made explicit where the edit lies in the text of a collapsed or
 * shortcut reference; null when it does not.
 */
export function withReferenceLabel(original: string, edited: string): string | null {
  let start = 0;
  const shorter = Math.min(original.length, edited.length);
  while (start < shorter && original[start] === edited[start]) start++;
  let suffix = 0;
  while (suffix < shorter - start && original[original.length - 1 - suffix] === edited[edited.length - 1 - suffix]) suffix++;
  const end = original.length - suffix;
  const open = openingBracket(original, start);
  if (open < 0) return null;
  const close = closingBracket(original, open);
  if (close < end) return null;
  const next = original[close + 1];
  const collapsed = original.startsWith('[]', close + 1);
  if (!collapsed && (next === '(' || next === '[' || next === ':')) return null;
  const label = original.slice(open + 1, close);
  const closeInEdited = close + edited.length - original.length;
  return `${edited.slice(0, closeInEdited + 1)}[${label}]${edited.slice(closeInEdited + 1 + (collapsed ? 2 : 0))}`;
}
