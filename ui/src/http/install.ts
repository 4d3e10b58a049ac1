// Installs request blocks and the response panel into the shell: the lens in
// every code block, the two actions and the panel's start-up.
import '../../styles/http.css';
import { addActions, runAction } from '../shell/actions';
import { codeBlockExtensionSlots, extend } from '../shell/extensions';
import { activePane } from '../editor/pane';
import { editorView } from '../editor/editor';
import { loadHttpEnvironments, watchEnvironmentSelect } from './environments';
import { sendRequestLens } from './lens';
import { initPanelControls, setHttpPanelVisible } from './panel';
import { sendRequestAtCursor, setDocumentPathGetter } from './send';

export function installHttp(): void {
  codeBlockExtensionSlots.requestLens.push(sendRequestLens(() => void runAction('http_send')));
  setDocumentPathGetter(() => activePane()?.path ?? null);
  extend({
    initHttpPanel: () => {
      initPanelControls();
      watchEnvironmentSelect();
      void loadHttpEnvironments();
    },
  });
  addActions({
    http_send: () => {
      const pane = activePane();
      return pane ? sendRequestAtCursor(editorView(pane.editor)) : undefined;
    },
    http_panel: () => {
      setHttpPanelVisible(true);
      return loadHttpEnvironments();
    },
  });
}
