// Installs spell checking into the shell: the start-up step, the per-pane
// attributes and the four setting actions.
import { addActions } from '../shell/actions';
import { editorPluginSlots, extend } from '../shell/extensions';
import { invoke } from '../bridge';
import { applySpellcheckAttributes, applyStoredSpellcheck, setSpellcheck, spellLanguages } from './spellcheck';
import { spellMarksPlugin } from './spellMarks';

export function installSpellcheck(): void {
  editorPluginSlots.spell.push(
    spellMarksPlugin({
      languages: () => spellLanguages(),
      misspelt: (words, languages) => invoke<string[]>('spell_check', { words, languages: [...languages] }),
    }),
  );
  extend({ applySpellcheck: applyStoredSpellcheck, applySpellcheckAttributes });
  addActions({
    spell_off: () => setSpellcheck('off'),
    spell_en: () => setSpellcheck('en'),
    spell_it: () => setSpellcheck('it'),
    spell_both: () => setSpellcheck('both'),
  });
}
