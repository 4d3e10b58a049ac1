import { describe, expect, it } from 'vitest';
import { Text } from '@codemirror/state';
import { countWords } from '../../shell/status';
import { countWordsAhead, prepareLargeText } from './largeText';
import { wordsIn } from './plainTextView';

describe('words of a large text', () => {
  it('counted ahead a few chunks at a time give the count of the whole text', async () => {
    const lines = Array.from({ length: 60000 }, (_, i) => (i % 7 === 0 ? '' : `line ${i} with  some\twords — and é`));
    const text = Text.of(lines);
    let settled = false;
    const ahead = countWordsAhead(text).then(() => (settled = true));
    // The work is spread over turns of the page, not done in the call.
    expect(settled).toBe(false);
    await ahead;
    expect(wordsIn(text)).toBe(countWords(lines.join('\n')));
    // An edit shares the unchanged chunks: counting it again costs the changed one.
    const edited = text.replace(10, 10, Text.of(['two more ']));
    expect(wordsIn(edited)).toBe(countWords(edited.toString()));
  });
});

describe('a large text made ready in slices', () => {
  it.each([
    ['many lines, a carriage return and a line feed at the end', ('a line of text\r\n'.repeat(3) + 'x'.repeat(1000) + '\n').repeat(3000)],
    ['one line longer than a slice', 'y'.repeat(2.5 * 1024 * 1024)],
    ['a line feed at a slice edge', 'z'.repeat(1024 * 1024) + '\n' + 'tail'],
    ['empty', ''],
  ])('splits into the same lines as at once: %s', async (_name, text) => {
    await prepareLargeText(text);
    const { showLargeText } = await import('./largeText');
    const pane = {
      el: document.createElement('div'),
      editorEl: document.createElement('div'),
      sourceEl: document.createElement('textarea'),
      frontEl: document.createElement('details'),
    } as unknown as import('../pane').Pane;
    const view = showLargeText(pane, text, { changed: () => {}, selectionChanged: () => {} });
    expect(view.text()).toBe(text);
    expect(view.isDirty()).toBe(false);
    view.destroy();
  });
});
