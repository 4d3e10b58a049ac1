// Shared set-up for tests of a whole editor: a fresh one per test, in the document.
import { afterEach, beforeEach } from 'vitest';
import { serializerCtx, type Editor } from '@milkdown/kit/core';
import type { EditorView } from '@milkdown/kit/prose/view';
import { createEditor, editorView } from './editor';

export interface TestEditor {
  editor(): Editor;
  view(): EditorView;
  /** The Markdown of the current document. */
  markdown(): string;
}

/** Builds an editor before each test of the file and destroys it after. */
export function useTestEditor(): TestEditor {
  let editor: Editor;
  beforeEach(async () => {
    const root = document.createElement('div');
    document.body.append(root);
    editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
  });
  afterEach(async () => {
    await editor.destroy();
    document.body.replaceChildren();
  });
  return {
    editor: () => editor,
    view: () => editorView(editor),
    markdown: () => editor.ctx.get(serializerCtx)(editorView(editor).state.doc),
  };
}
