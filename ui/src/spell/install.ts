// Spell checking's share of the page: the editor plug-in that marks misspelt
// words and the four setting actions.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { ActionList } from '../shell/actions';
import { invoke } from '../bridge';
import { setSpellcheck, spellLanguages } from './spellcheck';
import { spellMarksPlugin } from './spellMarks';

/** The plug-in every pane's editor carries, asking the native dictionaries. */
export function spellEditorPlugin(): MilkdownPlugin {
  return spellMarksPlugin({
    languages: () => spellLanguages(),
    misspelt: (words, languages) => invoke<string[]>('spell_check', { words, languages: [...languages] }),
  });
}

export const spellActions: ActionList = {
  spell_off: () => setSpellcheck('off'),
  spell_en: () => setSpellcheck('en'),
  spell_it: () => setSpellcheck('it'),
  spell_both: () => setSpellcheck('both'),
};
