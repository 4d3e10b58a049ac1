// The editor's context menu on a pane, offering spelling suggestions in the chosen languages.
import type { Pane } from '../pane';
import { spellLanguages } from '../../spell/spellcheck';
import { attachEditorContextMenu } from './editorMenu';

export function attachPaneContextMenu(pane: Pane): void {
  attachEditorContextMenu(pane.editor, pane.editorEl, () => spellLanguages());
}
