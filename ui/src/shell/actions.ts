// Every user command is an action: one id shared by the native menu, the toolbar's
// data-action buttons and the command palette. Each feature exports its list of
// operations, main.ts makes the table of them once (`setActions`), and
// `runAction` runs one by id and reports its failure as a notice.
import { closeWindow, invoke } from '../bridge';
import { showAbout, showHelp } from './about';
import { applyTheme } from './theme';
import { refreshToolbar } from './toolbar';
import { errorText, showToast } from './toast';

export interface ActionInfo {
  id: string;
  /** Carried by the native menu (whose accelerators deliver it as a "menu" event). */
  menu: boolean;
  /** Palette label; absent for actions the palette does not list. */
  label?: string;
  /** The key, as the palette shows it; for a menu action also the key the page runs it on (menuKeys.ts). */
  keys?: string;
}

/** Every action in palette order, with its palette label and key hint. */
export const ACTION_INFO: readonly ActionInfo[] = [
  { id: 'new', menu: true, label: 'File: New', keys: 'Ctrl+N' },
  { id: 'open', menu: true, label: 'File: Open...', keys: 'Ctrl+O' },
  { id: 'open_folder', menu: true, label: 'File: Open folder...', keys: 'Ctrl+Shift+O' },
  { id: 'search_folder', menu: true, label: 'File: Search in folder', keys: 'Ctrl+Shift+H' },
  { id: 'save', menu: true, label: 'File: Save', keys: 'Ctrl+S' },
  { id: 'save_as', menu: true, label: 'File: Save as...', keys: 'Ctrl+Shift+S' },
  { id: 'history', menu: true, label: 'File: Version history...' },
  { id: 'http_send', menu: false, label: 'HTTP: Send request at cursor', keys: 'Ctrl+Alt+R' },
  { id: 'http_panel', menu: false, label: 'HTTP: Show response panel' },
  { id: 'autosave', menu: true, label: 'File: Toggle autosave' },
  { id: 'remote_images', menu: true, label: 'File: Toggle remote images' },
  { id: 'close_pane', menu: true, label: 'File: Close pane', keys: 'Ctrl+W' },
  { id: 'export_html', menu: true, label: 'Export: HTML...' },
  { id: 'export_pdf', menu: true, label: 'Export: PDF...', keys: 'Ctrl+Shift+E' },
  { id: 'export_docx', menu: true, label: 'Export: Word (DOCX)...' },
  { id: 'export_odt', menu: true, label: 'Export: OpenDocument (ODT)...' },
  { id: 'pdf_settings', menu: true, label: 'Export: Default PDF settings...' },
  { id: 'print', menu: true, label: 'File: Print...', keys: 'Ctrl+P' },
  { id: 'insert_image', menu: true, label: 'Insert: Image...', keys: 'Ctrl+Shift+I' },
  { id: 'insert_table', menu: true, label: 'Insert: Table...' },
  { id: 'insert_front_matter', menu: true, label: 'Insert: Front matter (YAML)', keys: 'Ctrl+Shift+Y' },
  { id: 'toggle_sidebar', menu: true, label: 'View: Toggle sidebar', keys: 'Ctrl+Shift+L' },
  { id: 'source', menu: true, label: 'View: Toggle source mode', keys: 'Ctrl+/' },
  {
    id: 'toggle_terminal',
    menu: true,
    label: 'View: Toggle terminal (again in the terminal: new one)',
    keys: 'Ctrl+Shift+T',
  },
  { id: 'toggle_browser', menu: false, label: 'View: Toggle browser' },
  { id: 'split_terminal', menu: true, label: 'View: Split terminal (up to 3)' },
  { id: 'restart_terminal', menu: false, label: 'View: Restart terminal in the selected folder' },
  { id: 'toggle_split', menu: true, label: 'View: Toggle split view', keys: 'Ctrl+\\' },
  { id: 'switch_pane', menu: true, label: 'View: Switch pane', keys: 'F6' },
  { id: 'swap_panes', menu: true, label: 'View: Swap panes', keys: 'Ctrl+Shift+\\' },
  { id: 'focus', menu: false, label: 'View: Toggle focus mode' },
  { id: 'typewriter', menu: false, label: 'View: Toggle typewriter mode' },
  { id: 'theme_auto', menu: true, label: 'Theme: Automatic' },
  { id: 'theme_github', menu: true, label: 'Theme: GitHub' },
  { id: 'theme_newsprint', menu: true, label: 'Theme: Newsprint' },
  { id: 'theme_night', menu: true, label: 'Theme: Night' },
  { id: 'theme_slate', menu: true, label: 'Theme: Slate' },
  { id: 'spell_off', menu: true, label: 'Spellcheck: Off' },
  { id: 'spell_en', menu: true, label: 'Spellcheck: English' },
  { id: 'spell_it', menu: true, label: 'Spellcheck: Italian' },
  { id: 'spell_both', menu: true, label: 'Spellcheck: English and Italian' },
  { id: 'help', menu: true, label: 'Help: Shortcuts and tips', keys: 'F1' },
  { id: 'about', menu: true, label: 'Help: About vaxel' },
  { id: 'quit', menu: true, keys: 'Ctrl+Q' },
];

export const ACTION_IDS: ReadonlySet<string> = new Set(ACTION_INFO.map((a) => a.id));

export interface PaletteEntry {
  action: string;
  label: string;
  keys?: string;
}

/** The palette's entries in display order; `quit` has none. */
export const PALETTE_ENTRIES: readonly PaletteEntry[] = ACTION_INFO.filter((a) => a.label !== undefined).map(
  (a) => (a.keys ? { action: a.id, label: a.label!, keys: a.keys } : { action: a.id, label: a.label! }),
);

/** While a terminal has the focus these actions become the control character of their key. */
export const TERMINAL_CONTROL_CHARS: Readonly<Record<string, string>> = {
  new: '\x0e',
  open: '\x0f',
  save: '\x13',
  close_pane: '\x17',
  print: '\x10',
  quit: '\x11',
};

type Operation = () => unknown;

/** A feature's operations by action id. */
export type ActionList = Readonly<Record<string, Operation>>;

/** The shell's own actions: page modes, themes, help, about and quit. */
export const shellActions: ActionList = {
  focus: () => document.body.classList.toggle('focus-mode'),
  typewriter: () => document.body.classList.toggle('typewriter'),
  theme_auto: () => applyTheme('auto'),
  theme_github: () => applyTheme('github'),
  theme_newsprint: () => applyTheme('newsprint'),
  theme_night: () => applyTheme('night'),
  theme_slate: () => applyTheme('slate'),
  help: showHelp,
  about: showAbout,
  quit: () => closeWindow(),
};

let operations: ActionList = {};

/**
 * Makes the action table from every feature's list, once at start-up (main.ts).
 * An id outside ACTION_INFO, or one two lists give, is a programming error.
 */
export function setActions(...lists: ActionList[]): void {
  const table: Record<string, Operation> = {};
  for (const list of lists) {
    for (const [id, operation] of Object.entries(list)) {
      if (!ACTION_IDS.has(id)) throw new Error(`Unknown action id ${id}`);
      if (Object.hasOwn(table, id)) throw new Error(`Action id ${id} given twice`);
      table[id] = operation;
    }
  }
  operations = table;
}

/** The terminal layer: which terminal, if any, the control characters go to. */
export interface TerminalTarget {
  /** The id of the current terminal when the terminal panel holds the focus, else null. */
  focusedTerminal(): number | null;
}

let terminalTarget: TerminalTarget | null = null;

/** Installs the terminal layer's routing of the six control-character actions. */
export function setTerminalTarget(target: TerminalTarget | null): void {
  terminalTarget = target;
}

/** The default routing test: the terminal panel is shown and holds the focused element. */
export function terminalPanelHasFocus(): boolean {
  const panel = document.getElementById('terminal-panel');
  if (!panel || panel.hidden) return false;
  const active = document.activeElement;
  return active !== null && panel.contains(active);
}

/** Runs an action by id. Never rejects: a failure becomes an error notice. */
export async function runAction(id: string): Promise<void> {
  const control = Object.hasOwn(TERMINAL_CONTROL_CHARS, id) ? TERMINAL_CONTROL_CHARS[id] : undefined;
  if (control !== undefined && terminalTarget && terminalPanelHasFocus()) {
    const terminal = terminalTarget.focusedTerminal();
    if (terminal !== null) {
      try {
        await invoke('term_write', { id: terminal, data: control });
      } catch {
        // The shell may have just exited; the keystroke is simply lost.
      }
      return;
    }
  }
  const operation = Object.hasOwn(operations, id) ? operations[id] : undefined;
  try {
    if (operation) await operation();
  } catch (error) {
    showToast(errorText(error), 'error');
  }
  try {
    refreshToolbar();
  } catch (error) {
    showToast(errorText(error), 'error');
  }
}
