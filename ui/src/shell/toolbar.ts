// The header's action buttons and their toggle states.

export interface ToolbarButton {
  action: string;
  title: string;
  label: string;
  /** Path data of a 24 × 24 line drawing. */
  icon: string;
  hidden?: boolean;
}

/** Buttons from left to right; a separator stands between groups. */
export const TOOLBAR_GROUPS: readonly (readonly ToolbarButton[])[] = [
  [
    { action: 'new', title: 'New (Ctrl+N)', label: 'New', icon: 'M6 3h8l4 4v14H6z M14 3v4h4 M12 11v6 M9 14h6' },
    { action: 'open', title: 'Open file (Ctrl+O)', label: 'Open file', icon: 'M6 3h8l4 4v14H6z M14 3v4h4' },
    {
      action: 'open_folder',
      title: 'Open folder (Ctrl+Shift+O)',
      label: 'Open folder',
      icon: 'M3 6h6l2 2h10v11H3z',
    },
    { action: 'save', title: 'Save (Ctrl+S)', label: 'Save', icon: 'M5 4h11l3 3v13H5z M8 4v5h7V4 M8 20v-6h8v6' },
  ],
  [
    {
      action: 'insert_image',
      title: 'Insert image (Ctrl+Shift+I)',
      label: 'Insert image',
      icon: 'M4 5h16v14H4z M4 17l5-5 4 4 3-3 4 4 M16 9.5a1.5 1.5 0 1 0 0.01 0',
    },
    {
      action: 'insert_table',
      title: 'Insert table',
      label: 'Insert table',
      icon: 'M4 5h16v14H4z M4 9.7h16 M4 14.3h16 M9.3 5v14 M14.7 5v14',
    },
  ],
  [
    {
      action: 'export_html',
      title: 'Export as HTML',
      label: 'Export as HTML',
      icon: 'M12 3a9 9 0 1 0 0.01 0 M3 12h18 M12 3c3 3 3 15 0 18 M12 3c-3 3-3 15 0 18',
    },
    {
      action: 'pdf_settings',
      title: 'Default PDF settings',
      label: 'PDF settings',
      icon: 'M4 8h16 M4 16h16 M9 6v4 M15 14v4',
    },
    {
      action: 'export_pdf',
      title: 'Export as PDF (Ctrl+Shift+E)',
      label: 'Export as PDF',
      icon: 'M6 3h8l4 4v14H6z M14 3v4h4 M9 13h6 M9 17h6',
    },
  ],
  [
    {
      action: 'toggle_sidebar',
      title: 'Sidebar (Ctrl+Shift+L)',
      label: 'Sidebar',
      icon: 'M3 5h18v14H3z M9 5v14',
    },
    { action: 'toggle_split', title: 'Split view (Ctrl+\\)', label: 'Split view', icon: 'M3 5h18v14H3z M12 5v14' },
    {
      action: 'swap_panes',
      title: 'Swap panes (Ctrl+Shift+\\)',
      label: 'Swap panes',
      icon: 'M4 9h15 M15 5l4 4-4 4 M20 15H5 M9 11l-4 4 4 4',
      hidden: true,
    },
    { action: 'source', title: 'Source mode (Ctrl+/)', label: 'Source mode', icon: 'M9 7l-5 5 5 5 M15 7l5 5-5 5' },
  ],
];

const SVG_NS = 'http://www.w3.org/2000/svg';

function iconElement(path: string): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '18');
  svg.setAttribute('height', '18');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.8');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  const p = document.createElementNS(SVG_NS, 'path');
  p.setAttribute('d', path);
  svg.append(p);
  return svg;
}

/** Fills `container` with the toolbar's buttons and separators. */
export function renderToolbarButtons(container: HTMLElement): void {
  container.replaceChildren();
  TOOLBAR_GROUPS.forEach((group, index) => {
    if (index > 0) {
      const sep = document.createElement('span');
      sep.className = 'sep';
      container.append(sep);
    }
    for (const b of group) {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.action = b.action;
      button.title = b.title;
      button.setAttribute('aria-label', b.label);
      if (b.hidden) button.hidden = true;
      button.append(iconElement(b.icon));
      container.append(button);
    }
  });
}

/** What the toolbar's toggle states read from the pane layer. */
export interface ToolbarState {
  paneCount(): number;
  activeSourceMode(): boolean;
}

let state: ToolbarState = { paneCount: () => 1, activeSourceMode: () => false };

export function setToolbarState(next: ToolbarState): void {
  state = next;
}

/** Recomputes the toggle states and the swap button's visibility. */
export function refreshToolbar(): void {
  const toolbar = document.getElementById('toolbar');
  if (!toolbar) return;
  const panes = state.paneCount();
  const sidebarShown = !document.getElementById('app')?.classList.contains('no-sidebar');
  const pressed: Record<string, boolean> = {
    source: state.activeSourceMode(),
    toggle_sidebar: sidebarShown,
    toggle_split: panes >= 2,
  };
  for (const el of toolbar.querySelectorAll<HTMLElement>('[data-action]')) {
    const id = el.dataset.action!;
    if (id === 'swap_panes') el.hidden = panes < 2;
    if (id in pressed) {
      el.classList.toggle('active', pressed[id]);
      el.setAttribute('aria-pressed', pressed[id] ? 'true' : 'false');
    }
  }
}

/** Toolbar input: presses keep the editor's focus; clicks run the button's action through `run`. */
export function initToolbar(toolbar: HTMLElement, run: (action: string) => void): void {
  toolbar.addEventListener('mousedown', (event) => {
    if ((event.target as Element).closest('button')) event.preventDefault();
  });
  toolbar.addEventListener('pointerdown', (event) => {
    if ((event.target as Element).closest('button')) event.preventDefault();
  });
  toolbar.addEventListener('click', (event) => {
    const target = (event.target as Element).closest<HTMLElement>('[data-action]');
    if (target && toolbar.contains(target)) run(target.dataset.action!);
  });
}
