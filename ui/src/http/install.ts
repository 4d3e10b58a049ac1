// Installs request blocks and the response panel: the two actions and the
// panel's start-up (the lens and the send key of code blocks: requestBlockExtensions.ts).
import '../../styles/http.css';
import type { ActionList } from '../shell/actions';
import { activePane } from '../editor/pane';
import { editorView } from '../editor/editor';
import { loadHttpEnvironments, watchEnvironmentSelect } from './environments';
import { initPanelControls, setHttpPanelVisible } from './panel';
import { sendRequestAtCursor, setDocumentPathGetter } from './send';

/** The panel's start-up step. */
export function initHttpPanel(): void {
  initPanelControls();
  watchEnvironmentSelect();
  void loadHttpEnvironments();
}

export function installHttp(): void {
  setDocumentPathGetter(() => activePane()?.path ?? null);
}

export const httpActions: ActionList = {
  http_send: () => {
    const pane = activePane();
    return pane ? sendRequestAtCursor(editorView(pane.editor)) : undefined;
  },
  http_panel: () => {
    setHttpPanelVisible(true);
    return loadHttpEnvironments();
  },
};
