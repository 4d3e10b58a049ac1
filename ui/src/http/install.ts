// Installs request blocks and the response panel: the lens and the send key in
// every code block, the two actions and the panel's start-up.
import '../../styles/http.css';
import { Prec, type Extension } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { runAction, type ActionList } from '../shell/actions';
import { activePane } from '../editor/pane';
import { editorView } from '../editor/editor';
import { loadHttpEnvironments, watchEnvironmentSelect } from './environments';
import { sendRequestLens } from './lens';
import { initPanelControls, setHttpPanelVisible } from './panel';
import { sendRequestAtCursor, setDocumentPathGetter } from './send';

function sendFromCodeBlock(): void {
  void runAction('http_send');
}

/** What every code block carries for requests: the Send lens and Ctrl+Alt+R. */
export const requestBlockExtensions: Extension[] = [
  sendRequestLens(sendFromCodeBlock),
  Prec.highest(
    keymap.of([
      {
        key: 'Mod-Alt-r',
        run: () => {
          sendFromCodeBlock();
          return true;
        },
      },
    ]),
  ),
];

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
