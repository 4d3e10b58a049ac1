// The page's one door to the native side: commands, events, dialogs and the
// window. Every other module goes through here, so tests swap in a fake.
import { encodeInParts, pageTurns, textSlices } from './slicedText';

/** Options of one command call. */
export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type DialogKind = 'info' | 'warning' | 'error';

export interface MessageDialogOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface DropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  position: { x: number; y: number };
}

export interface FetchResponse {
  status: number;
  body: string;
}

type Handler<T> = (payload: T) => void;

/** What the page needs from the native side; the real one and the test fake share it. */
export interface Bridge {
  invoke<T>(cmd: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<T>;
  /** Calls `cmd` with `args` plus the long text `text` (or the joined pieces) as its argument `key`. */
  invokeText<T>(cmd: string, args: Record<string, unknown>, key: string, text: string | Iterable<string>): Promise<T>;
  listen<T>(event: string, handler: Handler<T>): () => void;
  onCloseRequested(handler: () => Promise<boolean> | boolean): void;
}

/** Commands whose answer or request body is raw bytes travel over the byte channel. */
const RAW_COMMANDS = new Set(['read_image_file', 'fetch_remote_image', 'save_asset']);
const TEXT_ANSWER_HEADER = 'x-vaxel-answer';
const TEXT_ANSWER = 'text';
/**
 * Options of a call whose answer, a text of megabytes, is to come over the byte
 * channel as its UTF-8 bytes: a reply message of 50 MB holds the page for most
 * of a second while it is handed over, and parsing it as JSON costs more. Many
 * small answers come faster as messages.
 */
export const TEXT_ANSWER_OPTIONS: InvokeOptions = { headers: { [TEXT_ANSWER_HEADER]: TEXT_ANSWER } };

interface NativeShim {
  listeners: Map<string, Set<Handler<unknown>>>;
  dispatch(event: string, payload: unknown): void;
  closeRequested(): Promise<boolean>;
  ready(): void;
  takeCallSecret?(): string;
}

/** The header that carries the call secret on the byte channel. */
const CALL_SECRET_HEADER = 'x-vaxel-secret';
/** Headers of a text call: the JSON of its other arguments, and the name of the one in the body. */
const TEXT_CALL_ARGS_HEADER = 'x-vaxel-args';
const TEXT_CALL_KEY_HEADER = 'x-vaxel-text-key';

// The launch's call secret proves to the native side that a call comes from this
// page. The top frame's shim hands it over once, at module start, so nothing left
// in the global scope (and no frame) can read it afterwards.
const callSecret: string = typeof window !== 'undefined' ? (window.__vaxel?.takeCallSecret?.() ?? '') : '';

declare global {
  interface Window {
    __vaxel?: NativeShim;
    webkit?: { messageHandlers: { vaxel: { postMessage(message: unknown): Promise<unknown> } } };
    vaxel?: { invoke: Bridge['invoke']; listen: Bridge['listen']; invokeJsonText: typeof invokeJsonText };
  }
}

/** The native side sends its messages as JSON text so that they arrive whole. */
function messageOf(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  try {
    const decoded: unknown = JSON.parse(text);
    if (typeof decoded === 'string') return decoded;
  } catch {
    // Not one of ours (the engine's own failure): shown as it is.
  }
  return text;
}

/** Bytes decoded at a time from an answer sent as text. */
const DECODE_SLICE_BYTES = 512 * 1024;

/**
 * The text of an answer sent as UTF-8 bytes, decoded piece by piece as it
 * arrives: megabytes decoded at once hold the page for a third of a second.
 * A byte order mark at the start belongs to the file's text and stays.
 */
export async function answerText(response: Response): Promise<string> {
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const reader = response.body?.getReader();
  if (!reader) return decoder.decode(await response.arrayBuffer());
  const parts: string[] = [];
  const turn = pageTurns();
  for (let read = await reader.read(); !read.done; read = await reader.read()) {
    for (let at = 0; at < read.value.length; at += DECODE_SLICE_BYTES) {
      parts.push(decoder.decode(read.value.subarray(at, at + DECODE_SLICE_BYTES), { stream: true }));
      await turn();
    }
  }
  parts.push(decoder.decode());
  return parts.join('');
}

/** Sends one call over the byte channel; `body` is raw bytes or the JSON text of the arguments. */
async function postBytes<T>(cmd: string, body: Uint8Array | string, options?: InvokeOptions, contentType?: string): Promise<T> {
  const headers: Record<string, string> = { ...(options?.headers ?? {}) };
  headers['content-type'] = contentType ?? (typeof body === 'string' ? 'application/json' : 'application/octet-stream');
  headers[CALL_SECRET_HEADER] = callSecret;
  const response = await fetch(`/__ipc/${encodeURIComponent(cmd)}`, {
    method: 'POST',
    headers,
    body: body as Uint8Array<ArrayBuffer> | string,
  });
  if (!response.ok) throw await response.text();
  const type = response.headers.get('content-type') ?? '';
  if (type.startsWith('application/json')) return (await response.json()) as T;
  if (options?.headers?.[TEXT_ANSWER_HEADER] === TEXT_ANSWER) return (await answerText(response)) as T;
  return (await response.arrayBuffer()) as T;
}

/** Headers of a body sent in parts: "<upload>:<index>" on every part, and "more" on all but the last. */
const BODY_PART_HEADER = 'x-vaxel-part';
const BODY_MORE_HEADER = 'x-vaxel-more';
/**
 * A text body goes in parts of about this size: the engine copies a request's
 * body before `fetch` returns, and 5 MB in one copy held a frame for 30 ms.
 */
const BODY_PART_BYTES = 1024 * 1024;
let uploads = 0;
/**
 * Arguments whose JSON text is longer than this go as a request body: the
 * script message channel passes a long text through the engine's conversions,
 * three times slower than a body at 1.5 MB.
 */
const LARGE_ARGUMENTS_CHARS = 256 * 1024;

/** Sends one call whose body comes in parts, one request per part, each after the last was taken. */
async function postParts<T>(cmd: string, parts: Uint8Array[], options: InvokeOptions, contentType: string): Promise<T> {
  if (parts.length === 1) return postBytes<T>(cmd, parts[0], options, contentType);
  const upload = String(++uploads);
  let answer: T | undefined;
  for (const [index, part] of parts.entries()) {
    const headers: Record<string, string> = { ...(options.headers ?? {}), [BODY_PART_HEADER]: `${upload}:${index}` };
    if (index < parts.length - 1) headers[BODY_MORE_HEADER] = '1';
    answer = await postBytes<T>(cmd, part, { ...options, headers }, contentType);
  }
  return answer as T;
}

/** Sends one call over the script message channel with the JSON text of its arguments. */
async function postMessageCall<T>(cmd: string, argsText: string): Promise<T> {
  const channel = window.webkit?.messageHandlers?.vaxel;
  if (!channel) throw 'the native command channel is not available';
  try {
    const text = (await channel.postMessage([callSecret, cmd, argsText])) as string;
    return JSON.parse(text) as T;
  } catch (error) {
    throw messageOf(error);
  }
}

/**
 * Calls a command with arguments already written as JSON text, over the channel
 * named (diagnostics and end-to-end tests: it sends what JSON.stringify could not).
 */
export function invokeJsonText<T>(cmd: string, argsText: string, channel: 'message' | 'bytes'): Promise<T> {
  return channel === 'bytes' ? postBytes<T>(cmd, argsText) : postMessageCall<T>(cmd, argsText);
}

/** The bridge of the running program. */
export function nativeBridge(): Bridge {
  const closeHandlers: Array<() => Promise<boolean> | boolean> = [];
  const shim = window.__vaxel;
  if (shim) {
    shim.closeRequested = async () => {
      for (const handler of closeHandlers) if (!(await handler())) return false;
      return true;
    };
  }
  return {
    async invoke<T>(cmd: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<T> {
      if (args instanceof Uint8Array) return postBytes<T>(cmd, args, options);
      const argsText = JSON.stringify(args ?? {});
      if (RAW_COMMANDS.has(cmd)) return postBytes<T>(cmd, argsText, options);
      if (options?.headers?.[TEXT_ANSWER_HEADER] === TEXT_ANSWER) return postBytes<T>(cmd, argsText, options);
      if (argsText.length > LARGE_ARGUMENTS_CHARS) {
        const parts = await encodeInParts(textSlices(argsText), BODY_PART_BYTES);
        return postParts<T>(cmd, parts, options ?? {}, 'application/json');
      }
      return postMessageCall<T>(cmd, argsText);
    },
    // The text travels as the body, encoded in slices with turns for the page
    // between them: escaped into the arguments' JSON, megabytes held a frame.
    async invokeText<T>(cmd: string, args: Record<string, unknown>, key: string, text: string | Iterable<string>): Promise<T> {
      const parts = await encodeInParts(typeof text === 'string' ? textSlices(text) : text, BODY_PART_BYTES);
      const headers = {
        [TEXT_CALL_ARGS_HEADER]: encodeURIComponent(JSON.stringify(args)),
        [TEXT_CALL_KEY_HEADER]: encodeURIComponent(key),
      };
      return postParts<T>(cmd, parts, { headers }, 'text/plain; charset=utf-8');
    },
    listen<T>(event: string, handler: Handler<T>): () => void {
      if (!shim) return () => {};
      let set = shim.listeners.get(event);
      if (!set) shim.listeners.set(event, (set = new Set()));
      set.add(handler as Handler<unknown>);
      shim.ready();
      return () => set!.delete(handler as Handler<unknown>);
    },
    onCloseRequested(handler) {
      closeHandlers.push(handler);
    },
  };
}

let current: Bridge | null = null;

/** The bridge in use; the native one unless a test installed another. */
export function bridge(): Bridge {
  if (!current) current = nativeBridge();
  return current;
}

/** Installs a bridge (tests use a fake). */
export function setBridge(next: Bridge): void {
  current = next;
}

export function invoke<T>(cmd: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<T> {
  return bridge().invoke<T>(cmd, args, options);
}

export function invokeText<T>(cmd: string, args: Record<string, unknown>, key: string, text: string | Iterable<string>): Promise<T> {
  return bridge().invokeText<T>(cmd, args, key, text);
}

export function listen<T>(event: string, handler: Handler<T>): () => void {
  return bridge().listen<T>(event, handler);
}

/** Registers a handler asked before the window closes; any false answer keeps it open. */
export function onCloseRequested(handler: () => Promise<boolean> | boolean): void {
  bridge().onCloseRequested(handler);
}

// ---- framework commands -------------------------------------------------

export const appVersion = () => invoke<string>('plugin:app|version');
export const setWindowTitle = (title: string) => invoke<null>('plugin:window|set_title', { value: title });
/** Window frame colour scheme; null follows the system. */
export const setWindowTheme = (theme: 'light' | 'dark' | null) => invoke<null>('plugin:window|set_theme', { value: theme });
/** Asks the window to close; the close-request handlers decide. */
export const closeWindow = () => invoke<null>('plugin:window|close');
/** Closes the window without asking. */
export const destroyWindow = () => invoke<null>('plugin:window|destroy');
export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });
/** GET through the native side; `connectTimeout` limits connecting, in ms. */
export const httpFetch = (url: string, connectTimeout?: number) =>
  invoke<FetchResponse>('plugin:http|fetch', connectTimeout === undefined ? { url } : { url, connectTimeout });
/** The update feed's address and the maker's site prefix (build settings of the native side). */
export const updateFeed = () => invoke<{ url: string; sitePrefix: string }>('plugin:app|update_feed');

/** A native two-button question; true when the first (ok) button was chosen. */
export const messageDialog = (message: string, options: MessageDialogOptions = {}) =>
  invoke<boolean>('plugin:dialog|message', { message, ...options });
export const openDialog = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>('plugin:dialog|open', { ...options });
export const saveDialog = (options: SaveDialogOptions = {}) => invoke<string | null>('plugin:dialog|save', { ...options });

/** Window focus changes ("focus" event, payload true/false). */
export const onWindowFocus = (handler: Handler<boolean>) => listen<boolean>('window-focus', handler);
/** Files dragged over or dropped on the window, with their paths. */
export const onDragDrop = (handler: Handler<DropEvent>) => listen<DropEvent>('window-drag-drop', handler);

/** Exposes invoke and listen to the page's own script context (end-to-end tests, diagnostics). */
export function exposeOnWindow(): void {
  window.vaxel = { invoke: (c, a, o) => invoke(c, a, o), listen: (e, h) => listen(e, h), invokeJsonText };
}
