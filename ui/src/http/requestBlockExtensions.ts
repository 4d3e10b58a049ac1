// What every code block's editor carries for requests: the Send lens and
// Ctrl+Alt+R. Loaded with the code blocks' editors, apart from the page's start.
import { Prec, type Extension } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { runAction } from '../shell/actions';
import { sendRequestLens } from './lens';

function sendFromCodeBlock(): void {
  void runAction('http_send');
}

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
