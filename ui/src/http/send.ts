// From the user's gesture to the native http_send: the request under the caret,
// its variables, the per-host confirmation and the response in the panel.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { EditorView } from '@milkdown/kit/prose/view';
import { invoke } from '../bridge';
import { APP_TITLE, askNative } from '../shell/dialogs';
import { documentFolder } from '../shell/documentPath';
import { errorText, showToast } from '../shell/toast';
import { currentEnvironments, environmentVariables, selectedEnvironment } from './environments';
import { addResponse, setHttpPanelVisible, setSpinner, showFailure, showSending, type HttpResponse } from './panel';
import { collectFileVariables, isHttpLanguage, requestAtLine } from './requestBlock';
import { maskSecrets, newContext, prepareRequest, type StoredResponse, type VariableContext } from './variables';

export const NOT_IN_BLOCK = 'Put the cursor in an http code block';
export const NO_REQUEST = 'no request at the cursor';
export const ADDRESS_SHOWN_CHARS = 300;
export const CREDENTIALS_WARNING = 'Warning: the address contains a user name or password before the host.';

/** Latest response of each named request; shared by all documents for the life of the page. */
export const responses = new Map<string, StoredResponse>();

const approvedHosts = new Set<string>();
const approvedHostsWithSecrets = new Set<string>();

let documentPath: () => string | null = () => null;

/** Installs the getter of the active document's path (its folder is where `.env` lookups start). */
export function setDocumentPathGetter(getter: () => string | null): void {
  documentPath = getter;
}


interface CaretBlock {
  text: string;
  offset: number;
}

/** The http code block holding the caret, with the caret's offset in its text. */
export function httpBlockAtCaret(view: EditorView): CaretBlock | null {
  const { $from } = view.state.selection;
  for (let depth = $from.depth; depth >= 0; depth--) {
    const node = $from.node(depth);
    if (node.type.name !== 'code_block') continue;
    if (!isHttpLanguage(node.attrs.language)) return null;
    return { text: node.textContent, offset: $from.pos - $from.start(depth) };
  }
  return null;
}

function httpBlockTexts(doc: ProseNode): string[] {
  const texts: string[] = [];
  doc.descendants((node) => {
    if (node.type.name === 'code_block') {
      if (isHttpLanguage(node.attrs.language)) texts.push(node.textContent);
      return false;
    }
    return true;
  });
  return texts;
}

// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f-\u009f]/g;

function stripControls(text: string): string {
  return text.replace(CONTROL_CHARS, '');
}

/** "host" or "host:port" when a non-default port is written. */
function hostOf(url: URL): string {
  return url.port ? `${url.hostname}:${url.port}` : url.hostname;
}

/** The confirmation text; secret values never appear in it. */
export function confirmationMessage(method: string, url: string, secrets: Set<string>, secretValues: Set<string>): string {
  const parsed = new URL(url);
  const address = maskSecrets(url, secretValues, url);
  const shown = address.length > ADDRESS_SHOWN_CHARS ? `${address.slice(0, ADDRESS_SHOWN_CHARS)}...` : address;
  const host = maskSecrets(hostOf(parsed), secretValues, url);
  const lines = [`Host: ${stripControls(host)}`, `${method} ${stripControls(shown)}`];
  if (parsed.username || parsed.password) lines.push(CREDENTIALS_WARNING);
  if (secrets.size > 0) lines.push(`It sends values of: ${[...secrets].map(stripControls).join(', ')}`);
  return lines.join('\n\n');
}

/** Asks once per host, and once more the first time a request to it carries secrets. */
export async function confirmHttpSend(
  method: string,
  url: string,
  secrets: Set<string>,
  secretValues: Set<string> = new Set(),
): Promise<boolean> {
  const host = hostOf(new URL(url));
  const approved = secrets.size === 0 ? approvedHosts : approvedHostsWithSecrets;
  if (approved.has(host)) return true;
  const message = confirmationMessage(method, url, secrets, secretValues);
  const yes = await askNative(message, { title: APP_TITLE, kind: 'warning', okLabel: 'Send', cancelLabel: 'Cancel' });
  if (yes) {
    approvedHosts.add(host);
    if (secrets.size > 0) approvedHostsWithSecrets.add(host);
  }
  return yes;
}

function contextFor(view: EditorView): VariableContext {
  // An unsaved document has no folder: the native side answers that .env needs a saved document.
  const folder = documentFolder(documentPath()) ?? '';
  return newContext({
    fileVars: collectFileVariables(httpBlockTexts(view.state.doc)),
    envVars: environmentVariables(currentEnvironments(), selectedEnvironment()),
    responses,
    processEnv: (name) => invoke<string>('http_process_env', { name }),
    dotenv: (name) => invoke<string>('http_dotenv', { folder, name }),
  });
}

/** Sends the request under the caret. Rejects with a message in which secret values are masked. */
export async function sendHttpRequest(view: EditorView): Promise<void> {
  const block = httpBlockAtCaret(view);
  const line = block ? block.text.slice(0, block.offset).split('\n').length - 1 : -1;
  const request = block ? requestAtLine(block.text, line) : null;
  if (!request) throw NO_REQUEST;
  const context = contextFor(view);
  // Known once the address is prepared: the host's labels that hold a secret are masked too.
  let url: string | undefined;
  try {
    const prepared = await prepareRequest(request, context);
    url = prepared.url;
    if (!(await confirmHttpSend(prepared.method, prepared.url, context.secrets, context.secretValues))) return;
    const shown = maskSecrets(`${prepared.method} ${prepared.url}`, context.secretValues, url);
    setHttpPanelVisible(true);
    showSending(`${shown} ...`);
    let response: HttpResponse;
    try {
      response = await invoke<HttpResponse>('http_send', {
        request: {
          method: prepared.method,
          url: prepared.url,
          headers: prepared.headers,
          body: prepared.body === '' ? null : prepared.body,
        },
      });
    } finally {
      setSpinner(false);
    }
    if (prepared.name) responses.set(prepared.name, { headers: response.headers, body: response.body });
    addResponse({ label: `${response.status} ${shown}`, response, request: shown });
  } catch (error) {
    throw maskSecrets(errorText(error), context.secretValues, url);
  }
}

/** The body of the action http_send: a failure shows in the panel summary and as a notice. */
export async function sendRequestAtCursor(view: EditorView): Promise<void> {
  if (!httpBlockAtCaret(view)) {
    showToast(NOT_IN_BLOCK, 'error');
    return;
  }
  try {
    await sendHttpRequest(view);
  } catch (error) {
    showFailure();
    showToast(errorText(error), 'error');
  }
}
