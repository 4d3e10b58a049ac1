import { beforeEach, describe, expect, it } from 'vitest';
import { Editor, editorViewCtx, rootCtx, defaultValueCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { mathPlugins } from '../editor/math/math';
import { panes, type Pane } from '../editor/pane';
import { applySpellcheckAttributes, applyStoredSpellcheck, setSpellcheck, spellSuggestions, wordAround } from './spellcheck';
import { markStartUpLoaded, startUpLoaded } from '../shell/startUpPainted';

let fake: FakeBridge;

beforeEach(() => {
  localStorage.clear();
  panes.length = 0;
  fake = new FakeBridge().on('set_spellcheck', () => null);
  setBridge(fake);
});

function fakePane(): Pane {
  return { editorEl: document.createElement('div') } as unknown as Pane;
}

describe('spell-check setting', () => {
  it('switches every pane, tells the native side the dictionaries and remembers the choice', () => {
    const pane = fakePane();
    panes.push(pane);
    const cases = [
      // The page marks misspellings itself: the web view's own underlining stays off.
      ['off', false, 'en', []],
      ['en', false, 'en', ['en_US']],
      ['it', false, 'it', ['it_IT']],
      ['both', false, 'en', ['it_IT', 'en_US']],
    ] as const;
    for (const [setting, spellcheck, lang, languages] of cases) {
      setSpellcheck(setting);
      expect([pane.editorEl.spellcheck, pane.editorEl.lang]).toEqual([spellcheck, lang]);
      expect(fake.calls.at(-1)).toEqual({ cmd: 'set_spellcheck', args: { languages }, options: undefined });
      expect(localStorage.getItem('spellcheck')).toBe(setting);
    }
  });

  it('starts from the stored setting, "both" for anything else, and tells the native side once the modules after the first screen are in', async () => {
    const pane = fakePane();
    panes.push(pane);
    localStorage.setItem('spellcheck', 'off');
    applyStoredSpellcheck();
    expect(pane.editorEl.spellcheck).toBe(false);
    await Promise.resolve();
    expect(fake.callsOf('set_spellcheck')).toEqual([]);
    markStartUpLoaded();
    await startUpLoaded();
    await Promise.resolve();
    expect(fake.callsOf('set_spellcheck').map((c) => c.args)).toEqual([{ languages: [] }]);
    panes.length = 0;
    for (const [stored, expected] of [['it', ['it_IT']], ['nonsense', ['it_IT', 'en_US']]] as const) {
      localStorage.setItem('spellcheck', stored);
      fake.calls.length = 0;
      applyStoredSpellcheck();
      await Promise.resolve();
      expect(fake.callsOf('set_spellcheck').map((c) => c.args)).toEqual([{ languages: expected }]);
    }
    const later = fakePane();
    applySpellcheckAttributes(later);
    expect(later.editorEl.spellcheck).toBe(false);
  });
});

describe('words under the pointer', () => {
  it.each([
    ['hello world', 2, [0, 5]],
    ['hello world', 5, [0, 5]],
    ['hello world', 6, [6, 11]],
    ["l'amico", 4, [2, 7]],
    ['caffè latte', 3, [0, 5]],
    ['a  b', 2, null],
    ['x\u0000word', 3, [2, 6]],
  ] as const)('%j at %i', (text, offset, range) => expect(wordAround(text, offset)).toEqual(range));

  it('replaces exactly the word after an inline formula', async () => {
    const root = document.createElement('div');
    const editor = Editor.make()
      .config((ctx) => {
        ctx.set(rootCtx, root);
        ctx.set(defaultValueCtx, 'Sum $x^2$ speling here');
      })
      .use(commonmark)
      .use(mathPlugins);
    await editor.create();
    const view = editor.ctx.get(editorViewCtx);
    const words: string[] = [];
    fake.on('spell_suggest', (args) => {
      words.push((args as { word: string }).word);
      return ['spelling', 'spieling'];
    });
    // "Sum " is positions 1-4, the formula 5, " " 6, "speling" 7-13.
    view.posAtCoords = () => ({ pos: 9, inside: -1, affinity: 0 });
    const answer = await spellSuggestions(view, new MouseEvent('contextmenu'), ['en_US']);
    expect(words).toEqual(['speling']);
    expect(answer).toEqual({ from: 7, to: 14, suggestions: ['spelling', 'spieling'] });
    view.dispatch(view.state.tr.insertText(answer!.suggestions[0], answer!.from, answer!.to));
    expect(view.state.doc.textContent.endsWith(' spelling here')).toBe(true);
    expect(await spellSuggestions(view, new MouseEvent('contextmenu'), [])).toBeNull();
  });
});
