// The About and Help dialogs and the version label.
import { appVersion, openUrl } from '../bridge';
import { isDialogOpen } from './dialogs';
import { getPendingUpdate } from './update';
import iconUrl from '../assets/128x128.png';

/** Seven hex digits of the commit the page was built from. */
export const BUILD_ID: string = __BUILD_ID__;

/** "0.6.0 (abc1234)", or the empty text when the version cannot be read. */
export async function versionLabel(): Promise<string> {
  try {
    const version = await appVersion();
    return `${version} (${BUILD_ID})`;
  } catch {
    return '';
  }
}

export interface HelpSection {
  title: string;
  rows: Array<[keys: string, text: string]>;
}

export const HELP_SECTIONS: HelpSection[] = [
  {
    title: 'Document',
    rows: [
      ['Ctrl+N', 'New document'],
      ['Ctrl+O', 'Open file'],
      ['Ctrl+Shift+O', 'Open folder'],
      ['Ctrl+S', 'Save'],
      ['Ctrl+Shift+S', 'Save as'],
      ['Ctrl+W', 'Close the active pane'],
      ['Ctrl+/', 'Source mode'],
      ['Ctrl+Shift+Y', 'Add or edit the YAML front matter'],
      ['Ctrl+Shift+I', 'Insert image'],
      ['Ctrl+P', 'Print'],
      ['Ctrl+Shift+E', 'Export as PDF'],
    ],
  },
  {
    title: 'Search',
    rows: [
      ['Ctrl+F', 'Find'],
      ['F3 / Shift+F3', 'Next / previous match'],
      ['Ctrl+H', 'Find and replace (Enter: one, Ctrl+Enter: all)'],
      ['Ctrl+Shift+H', 'Search in the open folder'],
      ['Ctrl+Shift+P', 'Command palette: every menu action by name'],
    ],
  },
  {
    title: 'Panes and sidebar',
    rows: [
      ['Ctrl+\\', 'Split view on or off'],
      ['Ctrl+Shift+\\', 'Swap left and right panes'],
      ['F6', 'Switch pane'],
      ['Ctrl+Shift+L', 'Show or hide the sidebar'],
      ['Alt+click on a file', 'Open it in the other pane'],
      ['Ctrl/Shift+click on files', 'Select several files (right-click > Delete to trash them all)'],
    ],
  },
  {
    title: 'Code blocks',
    rows: [
      ['Ctrl+Shift+C', 'Toggle comment'],
      ['Ctrl+Alt+F', 'Re-indent the block'],
      ['Ctrl+Shift+Up/Down', 'Duplicate line'],
      ['Alt+Shift+Up/Down', 'Move line'],
      ['Ctrl+X', 'Without selection: cut the line'],
    ],
  },
  {
    title: 'HTTP requests (```http blocks)',
    rows: [
      ['Ctrl+Alt+R', 'Send the request at the cursor (also in the right-click menu)'],
      ['Send request button', 'Under each ### (top of the request section)'],
      ['Response panel', 'Status, body, headers, Copy, last 10 responses, environment picker'],
      ['Confirmation', 'Asked once per host and port; secrets (.env, environment, earlier responses) need a separate approval'],
      ['###', 'Separates requests in one block'],
      ['@name = value', 'File variable, used as {{name}}'],
      ['# @name login', 'Names a request: {{login.response.body.$.token}}'],
      ['{{$guid}} {{$timestamp}}', 'Also $randomInt, $datetime, $dotenv VAXEL_NAME (.env next to the file), $processEnv VAXEL_*'],
      ['http-env.json', 'Environments in the config folder, picked in the response panel'],
    ],
  },
  {
    title: 'Terminal',
    rows: [
      ['Ctrl+Shift+T', 'Show or hide the terminal; with the terminal focused, open another one (up to 3)'],
      ['Selection', 'Copied to PRIMARY; middle button pastes'],
      ['Drop files', 'Pastes their paths'],
    ],
  },
  {
    title: 'Zoom',
    rows: [
      ['Ctrl+wheel', 'Zoom the area under the pointer: text, sidebar or terminal'],
      ['Ctrl+/-, Ctrl+0', 'Zoom or reset the text (the terminal when it has focus)'],
    ],
  },
  {
    title: 'Tips',
    rows: [
      ['Right-click', 'Menu with styles, headings, lists, tables and alerts'],
      ['Ctrl+click on a link', 'Open it (Ctrl+Shift+click: beside); http(s) links open in the integrated browser'],
      ['Right-click in the tree', 'Terminal here, file manager, editor, copy path'],
      ['Paste or drop an image', 'Saved in assets/ next to the document'],
      [
        'Database tab',
        'Only in builds with the db feature and a databases.toml: Ctrl+S saves the row, no autosave; Refresh reloads the list (e.g. after the VPN is up); right-click a row: save as local file, export HTML, PDF, Word or OpenDocument',
      ],
      ['```mermaid', 'Code block with a diagram preview'],
      ['$x^2$ and $$', 'Inline and block formulas'],
    ],
  },
];

const MAC_NOTE = 'On macOS use Cmd instead of Ctrl (except for the zoom shortcuts, which use Ctrl).';

function byId<T extends HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

let licenseLoaded = false;

/** Close buttons of both dialogs and the lazy licence text. */
export function initAboutAndHelp(): void {
  const about = byId<HTMLDialogElement>('about-dialog');
  const help = byId<HTMLDialogElement>('help-dialog');
  byId('about-close')?.addEventListener('click', () => about?.close());
  byId('help-close')?.addEventListener('click', () => help?.close());
  const license = byId<HTMLDetailsElement>('about-license');
  license?.addEventListener('toggle', () => {
    if (!license.open || licenseLoaded) return;
    licenseLoaded = true;
    import('./licenseText')
      .then(({ LICENSE_TEXT }) => {
        const target = byId('about-license-text');
        if (target) target.textContent = LICENSE_TEXT;
      })
      .catch(() => {
        licenseLoaded = false;
      });
  });
}

/** Opens About with the current version and the known update, if any. */
export async function showAbout(): Promise<void> {
  const dialog = byId<HTMLDialogElement>('about-dialog');
  if (!dialog) return;
  const icon = byId<HTMLImageElement>('about-icon');
  if (icon) icon.src = iconUrl;
  const label = await versionLabel();
  const versionLine = byId('about-version');
  if (versionLine) versionLine.textContent = label ? `Version ${label}` : '';
  const updateLine = byId('about-update');
  if (updateLine) {
    const update = getPendingUpdate();
    updateLine.replaceChildren();
    updateLine.hidden = update === null;
    if (update) {
      const link = document.createElement('a');
      link.href = update.url;
      link.textContent = `Update available: ${update.version}`;
      link.addEventListener('click', (event) => {
        event.preventDefault();
        openUrl(update.url).catch(() => {});
      });
      updateLine.append(link);
    }
  }
  const license = byId<HTMLDetailsElement>('about-license');
  if (license) license.open = false;
  const components = byId<HTMLDetailsElement>('about-components');
  if (components) components.open = false;
  if (!dialog.open) dialog.showModal();
}

/** Opens Help, building its body once; does nothing while another dialog is open. */
export function showHelp(): void {
  if (isDialogOpen()) return;
  const dialog = byId<HTMLDialogElement>('help-dialog');
  const body = byId('help-body');
  if (!dialog || !body) return;
  if (!body.hasChildNodes()) {
    for (const section of HELP_SECTIONS) {
      const heading = document.createElement('h3');
      heading.textContent = section.title;
      const list = document.createElement('dl');
      list.className = 'help-list';
      for (const [keys, text] of section.rows) {
        const term = document.createElement('dt');
        const kbd = document.createElement('kbd');
        kbd.textContent = keys;
        term.append(kbd);
        const description = document.createElement('dd');
        description.textContent = text;
        list.append(term, description);
      }
      body.append(heading, list);
    }
    const note = document.createElement('p');
    note.className = 'muted';
    note.textContent = MAC_NOTE;
    body.append(note);
  }
  dialog.showModal();
}
