// Installs the editor's context menu on every pane.
import { extend } from '../../shell/extensions';
import { spellLanguages } from '../../spell/spellcheck';
import { attachEditorContextMenu } from './editorMenu';

export function installEditorContextMenu(): void {
  extend({ attachEditorContextMenu: (pane) => attachEditorContextMenu(pane.editor, pane.editorEl, () => spellLanguages()) });
}
