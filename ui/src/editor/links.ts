// Links in the editor: Ctrl+click follows them (a heading of this document, a
// web page, a mail address or another document by relative path), and the
// heading slugs that fragments name.
import { openUrl } from '../bridge';
import { showError, showToast } from '../shell/toast';
import type { Pane } from './pane';
import type { EditorView } from '@milkdown/kit/prose/view';
import { editorView } from './editor';
import { documentHeadings } from './headings';
import { revealPosition } from './large/lazyBlocks';

export const SAVE_FIRST_MESSAGE = 'Save the document first to follow relative links';

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const DRIVE = /^[A-Za-z]:/;

function decodeOrKeep(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The file a relative link of a document names, or null when the link is not a relative path. */
export function resolveLinkPath(docPath: string, href: string): string | null {
  if (href === '' || href.startsWith('#') || href.startsWith('//') || SCHEME.test(href)) return null;
  const rest = href.split('#')[0].split('?')[0];
  if (rest === '') return null;
  const target = decodeOrKeep(rest);
  const separator = docPath.includes('\\') && !docPath.includes('/') ? '\\' : '/';
  const absolute = target.startsWith('/') || target.startsWith('\\') || DRIVE.test(target);
  const base = absolute ? [] : docPath.split(/[/\\]/).slice(0, -1);
  const collected: string[] = [];
  for (const segment of [...base, ...target.split(/[/\\]/)]) {
    if (segment === '..') {
      if (collected.length > 1) collected.pop();
    } else if (segment === '.') {
      continue;
    } else if (segment === '') {
      if (collected.length === 0) collected.push(segment);
    } else {
      collected.push(segment);
    }
  }
  return collected.join(separator);
}

/** The slug of a heading's text: lower case, letters, numbers, "_" and "-" kept, each blank a dash. */
export function slugify(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s_-]/gu, '')
    .replace(/\s/gu, '-');
}

/** Index of the heading whose slug (numbered when repeated) equals the fragment, or -1. */
export function headingForFragment(texts: readonly string[], fragment: string): number {
  const wanted = decodeOrKeep(fragment).toLowerCase();
  const seen = new Map<string, number>();
  for (let i = 0; i < texts.length; i++) {
    const slug = slugify(texts[i]);
    const count = seen.get(slug) ?? 0;
    seen.set(slug, count + 1);
    if ((count === 0 ? slug : `${slug}-${count}`) === wanted) return i;
  }
  return -1;
}

/** Scrolls the editor to the heading that the fragment names (drawn first when it is far away). */
export function scrollToHeading(view: EditorView, fragment: string): void {
  const headings = documentHeadings(view.state.doc);
  const index = headingForFragment(
    headings.map((h) => h.text),
    fragment,
  );
  if (index < 0) return;
  const { pos } = headings[index];
  revealPosition(view, pos);
  const heading = view.nodeDOM(pos);
  if (heading instanceof HTMLElement) heading.scrollIntoView({ block: 'start' });
}

/** Where a followed link opens: a web page, or a local file (in the other pane with `other`). */
export interface LinkTargets {
  openInBrowser(url: string): Promise<void>;
  openPath(path: string, other: boolean): Promise<unknown>;
}

/** A Ctrl+click (or Cmd+click) on a link of the pane's editor. */
export function followLink(pane: Pane, event: MouseEvent, targets: LinkTargets): void {
  const link = (event.target as Element | null)?.closest('a[href]');
  if (!link || !(event.ctrlKey || event.metaKey)) return;
  event.preventDefault();
  const href = link.getAttribute('href') ?? '';
  if (href.startsWith('#')) {
    scrollToHeading(editorView(pane.editor), href.slice(1));
    return;
  }
  if (/^https?:/i.test(href)) {
    targets.openInBrowser(href).catch(showError);
    return;
  }
  if (/^mailto:/i.test(href)) {
    openUrl(href).catch(showError);
    return;
  }
  if (pane.path === null) {
    showToast(SAVE_FIRST_MESSAGE, 'error');
    return;
  }
  const target = resolveLinkPath(pane.path, href);
  if (target !== null) targets.openPath(target, event.shiftKey).catch(showError);
}
