// Puts the editing plug-ins into every pane's editor and their hooks into the shell.
import { editorViewCtx } from '@milkdown/kit/core';
import { editorPluginSlots, extend } from '../../shell/extensions';
import { alertBlockquote } from './alerts';
import { compositionInlineCodePlugin } from './compositionInlineCode';
import { editingExperiencePlugin, hideMarkers } from './editingExperience';
import { guardMiddleClickPaste, pasteAsCodeBlockPlugin } from './paste';

export function installEditing(): void {
  editorPluginSlots.alerts.push(...alertBlockquote);
  editorPluginSlots.editing.push(editingExperiencePlugin, pasteAsCodeBlockPlugin, compositionInlineCodePlugin);
  extend({
    hideMarkers: (pane) => pane.editor.action((ctx) => hideMarkers(ctx.get(editorViewCtx))),
    guardMiddleClickPaste: (pane, event) => guardMiddleClickPaste(pane.editorEl, event),
  });
}
