// Word and character counts of an editor document as the status bar shows them:
// its text with "\n" between blocks and one space for every non-text leaf. They
// are kept per top-level node, and ProseMirror keeps unchanged nodes as the same
// objects, so after an edit only the edited blocks are counted again.
import { isGroup } from './large/blockGroups';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { countWords } from '../shell/status';

export const BLOCK_SEPARATOR = '\n';
export const LEAF_TEXT = ' ';

export interface TextCounts {
  words: number;
  characters: number;
}

interface BlockCounts extends TextCounts {
  /** The node holds a block that is preceded by a separator in the document's text (unless it comes first). */
  separated: boolean;
}

const counted = new WeakMap<ProseNode, BlockCounts>();

/** A block that `textBetween` puts a separator before. */
function takesSeparator(node: ProseNode): boolean {
  return node.isTextblock || (node.isBlock && node.isLeaf);
}

function holdsSeparatedBlock(node: ProseNode): boolean {
  if (takesSeparator(node)) return true;
  let found = false;
  node.descendants((child) => {
    if (!found && takesSeparator(child)) found = true;
    return !found;
  });
  return found;
}

function countBlock(node: ProseNode): BlockCounts {
  let known = counted.get(node);
  if (known) return known;
  const separated = holdsSeparatedBlock(node);
  // Alone in a document, the node's text lacks only the separator before its first block.
  const alone = node.type.schema.topNodeType.create(null, node);
  const text = alone.textBetween(0, alone.content.size, BLOCK_SEPARATOR, LEAF_TEXT);
  known = { words: countWords(text), characters: text.length + (separated ? BLOCK_SEPARATOR.length : 0), separated };
  counted.set(node, known);
  return known;
}

/** Counts top-level blocks before they go into a document (a large document's rest, while it is read): counting it then costs no walk. */
export function countBlocksAhead(blocks: readonly ProseNode[]): void {
  for (const block of blocks) countBlock(block);
}

/** The sum of a group's blocks, kept like theirs: a large document's count after an edit adds its groups, not its blocks. */
function countGroup(group: ProseNode): BlockCounts {
  let known = counted.get(group);
  if (known) return known;
  known = { words: 0, characters: 0, separated: false };
  for (let i = 0; i < group.childCount; i++) {
    const block = countBlock(group.child(i));
    known.words += block.words;
    known.characters += block.characters;
    known.separated ||= block.separated;
  }
  counted.set(group, known);
  return known;
}

/** Counts of `doc.textBetween(0, size, "\n", " ")`, from the cached counts of its top-level nodes. */
export function documentCounts(doc: ProseNode): TextCounts {
  let words = 0;
  let characters = 0;
  let separated = false;
  doc.forEach((child) => {
    const block = isGroup(child) ? countGroup(child) : countBlock(child);
    words += block.words;
    characters += block.characters;
    separated ||= block.separated;
  });
  // The text's first block has no separator before it. Separators are blanks, so no word spans two blocks.
  return { words, characters: separated ? characters - BLOCK_SEPARATOR.length : characters };
}
