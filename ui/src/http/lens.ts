// "Send request" buttons drawn above each request of an http code block.
import { language } from '@codemirror/language';
import { StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { listRequestSections } from './requestBlock';

export const SEND_LABEL = 'Send request';

class SendWidget extends WidgetType {
  constructor(
    readonly sectionStart: number,
    readonly requestLine: number,
    readonly onSend: () => void,
  ) {
    super();
  }

  eq(other: SendWidget): boolean {
    return other.sectionStart === this.sectionStart && other.requestLine === this.requestLine;
  }

  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement('div');
    wrap.className = 'http-lens';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'http-send';
    button.textContent = SEND_LABEL;
    // The caret stays where it is until the click lands.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      const line = Math.min(this.requestLine + 1, view.state.doc.lines);
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.line(line).from } });
      setTimeout(this.onSend, 0);
    });
    wrap.append(button);
    return wrap;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

function isHttpActive(state: EditorState): boolean {
  return state.facet(language)?.name === 'http';
}

function buildLenses(state: EditorState, onSend: () => void): DecorationSet {
  if (!isHttpActive(state)) return Decoration.none;
  const widgets = listRequestSections(state.doc.toString()).map(({ start, request }) =>
    Decoration.widget({ widget: new SendWidget(start, request, onSend), block: true, side: -1 }).range(
      state.doc.line(start + 1).from,
    ),
  );
  return Decoration.set(widgets);
}

/** The state field of each code block's editor; recomputed only when the text or the language changes. */
export function sendRequestLens(onSend: () => void): Extension {
  return StateField.define<DecorationSet>({
    create: (state) => buildLenses(state, onSend),
    update(value, tr) {
      if (!tr.docChanged && tr.startState.facet(language) === tr.state.facet(language)) return value;
      return buildLenses(tr.state, onSend);
    },
    provide: (field) => EditorView.decorations.from(field),
  });
}
