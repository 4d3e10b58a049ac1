// Installs spell checking into the shell: the start-up step, the per-pane
// attributes and the four setting actions.
import { addActions } from '../shell/actions';
import { extend } from '../shell/extensions';
import { applySpellcheckAttributes, applyStoredSpellcheck, setSpellcheck } from './spellcheck';

export function installSpellcheck(): void {
  extend({ applySpellcheck: applyStoredSpellcheck, applySpellcheckAttributes });
  addActions({
    spell_off: () => setSpellcheck('off'),
    spell_en: () => setSpellcheck('en'),
    spell_it: () => setSpellcheck('it'),
    spell_both: () => setSpellcheck('both'),
  });
}
