// Installs the terminal panel into the shell: its actions, the routing of the
// six control keys, terminal zoom and output pacing.
import { setTerminalTarget, type ActionList } from '../shell/actions';
import { setTerminalZoom } from '../shell/zoom';
import {
  changeTerminalFontSize,
  currentTerminal,
  newTerminal,
  restartTerminal,
  terminalBacklog,
  terminalFocused,
  terminalFolder,
  toggleTerminal,
} from './terminalPanel';
import { installPace } from './terminalPace';

export const terminalActions: ActionList = {
  toggle_terminal: () => toggleTerminal(),
  split_terminal: () => newTerminal(terminalFolder()),
  restart_terminal: () => restartTerminal(terminalFolder()),
};

export function installTerminal(): void {
  setTerminalTarget({
    focusedTerminal: () => (terminalFocused() ? (currentTerminal()?.id ?? null) : null),
  });
  setTerminalZoom({
    panel: () => {
      const el = document.getElementById('terminal-panel');
      return el && !el.hidden ? el : null;
    },
    changeFontSize: (delta) => changeTerminalFontSize(delta),
    resetFontSize: () => changeTerminalFontSize(),
  });
  installPace(terminalBacklog);
}
