// The response panel below the panes: a summary line, the environment and
// history selects, Body/Headers tabs, Copy and close, and the last ten responses.
import { invoke } from '../bridge';
import { syncBrowserBounds } from '../browser/browserPane';
import { errorText, showToast } from '../shell/toast';

/** The answer of the native http_send command. */
export interface HttpResponse {
  status: number;
  statusText: string;
  headers: [string, string][];
  body: string;
  binary: boolean;
  truncated: boolean;
  size: number;
  millis: number;
}

export interface ResponseEntry {
  label: string;
  response: HttpResponse;
  request: string;
}

export type PanelTab = 'body' | 'headers';

export const HISTORY_LIMIT = 10;
/** Characters per piece of the output; each piece is laid out only when scrolled into view. */
export const OUTPUT_PIECE_CHARS = 16384;
export const EMPTY_SUMMARY = 'No request sent yet';
export const FAILED_SUMMARY = 'Request failed';

const state: { history: ResponseEntry[]; current: ResponseEntry | null; tab: PanelTab } = {
  history: [],
  current: null,
  tab: 'body',
};

function el<T extends HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

/** "512 B", "1.5 KB", "1024.0 KB". */
export function formatSize(size: number): string {
  return size < 1024 ? `${size} B` : `${(size / 1024).toFixed(1)} KB`;
}

export function summaryText(response: HttpResponse): string {
  const base = `${response.status} ${response.statusText} · ${response.millis} ms · ${formatSize(response.size)}`;
  return response.truncated ? `${base} (truncated)` : base;
}

function looksLikeJson(response: HttpResponse): boolean {
  const type = response.headers.find(([name]) => name.toLowerCase() === 'content-type');
  return (type !== undefined && type[1].includes('json')) || /^\s*[{[]/.test(response.body);
}

/** What the output shows for a response on a tab. */
export function outputText(response: HttpResponse, tab: PanelTab): string {
  if (tab === 'headers') return response.headers.map(([name, value]) => `${name}: ${value}`).join('\n');
  if (response.binary) return `(binary content, ${response.size} bytes)`;
  if (!looksLikeJson(response)) return response.body;
  try {
    return JSON.stringify(JSON.parse(response.body), null, 2);
  } catch {
    return response.body;
  }
}

/** Pieces of about OUTPUT_PIECE_CHARS, cut after a line break where one is near. */
export function outputPieces(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(text.length, start + OUTPUT_PIECE_CHARS);
    const lineEnd = text.lastIndexOf('\n', end - 1);
    if (end < text.length && lineEnd >= start) end = lineEnd + 1;
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}

// A megabyte of text in one element takes seconds to lay out; in pieces that the
// engine skips while they are out of view it takes a fraction of that.
function showOutput(output: HTMLElement, text: string): void {
  output.replaceChildren(
    ...outputPieces(text).map((piece) => {
      const span = document.createElement('span');
      span.className = 'http-piece';
      span.textContent = piece;
      return span;
    }),
  );
}

function setSummary(text: string, kind: 'http-ok' | 'http-bad' | null): void {
  const summary = el('http-summary');
  if (!summary) return;
  summary.textContent = text;
  summary.title = text;
  summary.classList.remove('http-ok', 'http-bad');
  if (kind) summary.classList.add(kind);
}

export function renderHttpPanel(): void {
  for (const button of document.querySelectorAll<HTMLElement>('[data-http-tab]')) {
    button.classList.toggle('active', button.dataset.httpTab === state.tab);
  }
  const output = el('http-output');
  const entry = state.current;
  if (!entry) {
    setSummary(EMPTY_SUMMARY, null);
    if (output) output.textContent = '';
    return;
  }
  setSummary(summaryText(entry.response), entry.response.status >= 400 ? 'http-bad' : 'http-ok');
  if (output) {
    showOutput(output, outputText(entry.response, state.tab));
    output.scrollTop = 0;
  }
}

function refreshHistorySelect(): void {
  const select = el<HTMLSelectElement>('http-history');
  if (!select) return;
  select.replaceChildren(
    ...state.history.map((entry, index) => {
      const option = document.createElement('option');
      option.value = String(index);
      option.textContent = entry.label;
      return option;
    }),
  );
  const current = state.current ? state.history.indexOf(state.current) : -1;
  if (current >= 0) select.value = String(current);
}

/** Puts a response at the front of the history and shows it. */
export function addResponse(entry: ResponseEntry): void {
  state.history.unshift(entry);
  state.history.length = Math.min(state.history.length, HISTORY_LIMIT);
  state.current = entry;
  refreshHistorySelect();
  renderHttpPanel();
}

export function showSending(text: string): void {
  setSummary(text, null);
  setSpinner(true);
}

export function showFailure(): void {
  setSummary(FAILED_SUMMARY, 'http-bad');
}

export function setSpinner(on: boolean): void {
  const spinner = el('http-spinner');
  if (spinner) spinner.hidden = !on;
}

/** Shows or hides the panel; the browser pane's room changes with it. */
export function setHttpPanelVisible(visible: boolean): void {
  const panel = el('http-panel');
  if (!panel || panel.hidden === !visible) return;
  panel.hidden = !visible;
  syncBrowserBounds();
}

async function copyOutput(): Promise<void> {
  const text = el('http-output')?.textContent ?? '';
  if (text === '') return;
  try {
    await invoke('clipboard_set', { text });
  } catch (error) {
    showToast(errorText(error), 'error');
  }
}

/** Attaches the panel's controls and draws its empty state. */
export function initPanelControls(): void {
  for (const button of document.querySelectorAll<HTMLElement>('[data-http-tab]')) {
    button.addEventListener('click', () => {
      state.tab = button.dataset.httpTab === 'headers' ? 'headers' : 'body';
      renderHttpPanel();
    });
  }
  const history = el<HTMLSelectElement>('http-history');
  history?.addEventListener('change', () => {
    const entry = state.history[Number(history.value)];
    if (entry) state.current = entry;
    renderHttpPanel();
  });
  el('http-copy')?.addEventListener('click', () => void copyOutput());
  const close = el('http-close');
  if (close) close.title = 'Close';
  close?.addEventListener('click', () => setHttpPanelVisible(false));
  setSpinner(false);
  renderHttpPanel();
}
