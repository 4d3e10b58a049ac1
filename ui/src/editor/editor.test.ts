import { afterEach, describe, expect, it, vi } from 'vitest';
import { Editor, defaultValueCtx, editorViewCtx, rootCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { history } from '@milkdown/kit/plugin/history';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { EditorState } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { CHANGE_REPORT_DELAY_MS, changeReporter } from './editor';

async function make(reports: string[]): Promise<EditorView> {
  const root = document.createElement('div');
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, 'start');
    })
    .use(commonmark)
    .use(history)
    .use(changeReporter((doc: ProseNode) => reports.push(doc.textContent)));
  await editor.create();
  return editor.ctx.get(editorViewCtx);
}

afterEach(() => {
  vi.useRealTimers();
});

describe('change reports', () => {
  it('report the settled document once, and skip what is unchanged or kept out of history', async () => {
    const reports: string[] = [];
    const view = await make(reports);
    vi.useFakeTimers();
    const end = () => view.state.doc.content.size - 1;
    view.dispatch(view.state.tr.insertText('!', end()));
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS - 50);
    view.dispatch(view.state.tr.insertText('?', end()));
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS - 50);
    expect(reports).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(reports).toEqual(['start!?']);

    view.dispatch(view.state.tr.insertText('x', end()));
    view.dispatch(view.state.tr.delete(end() - 1, end()));
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS);
    expect(reports).toEqual(['start!?']);

    view.dispatch(view.state.tr.insertText('y', end()).setMeta('addToHistory', false));
    view.dispatch(view.state.tr.setSelection(view.state.selection));
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS);
    expect(reports).toEqual(['start!?']);
  });

  it('drop the pending report on a fresh state and take its document as the baseline', async () => {
    const reports: string[] = [];
    const view = await make(reports);
    vi.useFakeTimers();
    const fresh = EditorState.create({ schema: view.state.schema, doc: view.state.doc, plugins: view.state.plugins });
    view.dispatch(view.state.tr.insertText('!', 1));
    view.updateState(fresh);
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS);
    expect(reports).toEqual([]);
    view.dispatch(view.state.tr.insertText('a', 1));
    view.dispatch(view.state.tr.delete(1, 2));
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS);
    expect(reports).toEqual([]);
    view.dispatch(view.state.tr.insertText('b', 1));
    vi.advanceTimersByTime(CHANGE_REPORT_DELAY_MS);
    expect(reports).toEqual(['bstart']);
  });
});
