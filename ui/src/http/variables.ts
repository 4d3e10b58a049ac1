// Variables in request blocks: {{name}} resolved from system variables, file
// variables, the selected environment, earlier responses, `.env` files and the
// program's VAXEL_ environment variables. Every value that came from a secret
// source is remembered so the page can mask it wherever it shows request text.
import type { ParsedRequest } from './requestBlock';

/** The latest response of a named request, for references such as login.response.body.$.token. */
export interface StoredResponse {
  headers: [string, string][];
  body: string;
}

export interface VariableContext {
  fileVars: Map<string, string>;
  envVars: Map<string, string>;
  responses: Map<string, StoredResponse>;
  /** Names of the secret variables this send uses (shown in the confirmation). */
  secrets: Set<string>;
  /** The values behind those names, masked wherever request text is shown. */
  secretValues: Set<string>;
  processEnv(name: string): Promise<string>;
  dotenv(name: string): Promise<string>;
}

/** Prepared request: every variable substituted, Basic credentials encoded. */
export interface PreparedRequest {
  name: string | null;
  method: string;
  url: string;
  headers: [string, string][];
  body: string;
}

export const MAX_NESTING = 5;
export const MASK = '•••••';

const VARIABLE = /\{\{\s*([^{}]+?)\s*\}\}/g;
const RESPONSE_REFERENCE = /^([A-Za-z0-9_.-]+?)\.response\.(body|headers)(?:\.([\s\S]*))?$/;
const SECRET_SYSTEM_VARIABLE = /^\$(dotenv|processEnv)\b/;

interface Resolved {
  value: string;
  nested: boolean;
}

export function newContext(parts: Partial<VariableContext> = {}): VariableContext {
  return {
    fileVars: new Map(),
    envVars: new Map(),
    responses: new Map(),
    secrets: new Set(),
    secretValues: new Set(),
    processEnv: async (name) => {
      throw `environment variable ${name} is not set`;
    },
    dotenv: async (name) => {
      throw `${name} not found`;
    },
    ...parts,
  };
}

/** Replaces every variable of `text`; each distinct expression is resolved once. */
export async function substituteVariables(text: string, context: VariableContext, depth = 0): Promise<string> {
  if (depth > MAX_NESTING) throw 'variables nested too deeply';
  const expressions: string[] = [];
  for (const match of text.matchAll(VARIABLE)) if (!expressions.includes(match[1])) expressions.push(match[1]);
  const values = new Map<string, string>();
  for (const expression of expressions) {
    const resolved = await resolveVariable(expression, context);
    values.set(expression, resolved.nested ? await substituteVariables(resolved.value, context, depth + 1) : resolved.value);
  }
  return text.replace(VARIABLE, (_all, expression: string) => values.get(expression) ?? '');
}

function remember(context: VariableContext, name: string, value: string): void {
  context.secrets.add(name);
  if (value !== '') context.secretValues.add(value);
}

/** One expression's value, first match of: system, file, environment, response reference. */
export async function resolveVariable(expression: string, context: VariableContext): Promise<Resolved> {
  if (expression.startsWith('$')) {
    const secret = SECRET_SYSTEM_VARIABLE.test(expression);
    if (secret) context.secrets.add(expression);
    const value = await systemVariable(expression, context);
    if (secret) remember(context, expression, value);
    return { value, nested: false };
  }
  const fileValue = context.fileVars.get(expression);
  if (fileValue !== undefined) return { value: fileValue, nested: true };
  const envValue = context.envVars.get(expression);
  if (envValue !== undefined) {
    remember(context, expression, envValue);
    return { value: envValue, nested: true };
  }
  const reference = resolveResponseReference(expression, context.responses);
  if (reference !== NOT_A_REFERENCE) {
    remember(context, expression, reference);
    return { value: reference, nested: false };
  }
  throw `unresolved variable {{${expression}}}`;
}

function pad(n: number, width = 2): string {
  return String(Math.trunc(Math.abs(n))).padStart(width, '0');
}

/** Local time as YYYY-MM-DDTHH:MM:SS.mmm+HH:MM. */
export function localIsoString(date: Date): string {
  if (Number.isNaN(date.getTime())) throw new RangeError('Invalid time value');
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}` +
    `${sign}${pad(offset / 60)}:${pad(offset % 60)}`
  );
}

/** Now, moved by `amount` of `unit` with local calendar arithmetic. */
export function applyTimeOffset(amount: string | undefined, unit: string | undefined, now = new Date()): Date {
  const date = new Date(now.getTime());
  if (amount === undefined || amount === '') return date;
  const n = Number(amount);
  switch (unit) {
    case 'y':
      date.setFullYear(date.getFullYear() + n);
      break;
    case 'Q':
      date.setMonth(date.getMonth() + 3 * n);
      break;
    case 'M':
      date.setMonth(date.getMonth() + n);
      break;
    case 'w':
      date.setDate(date.getDate() + 7 * n);
      break;
    case 'd':
      date.setDate(date.getDate() + n);
      break;
    case 'h':
      date.setHours(date.getHours() + n);
      break;
    case 'm':
      date.setMinutes(date.getMinutes() + n);
      break;
    case 'ms':
      date.setMilliseconds(date.getMilliseconds() + n);
      break;
    default:
      date.setSeconds(date.getSeconds() + n);
  }
  return date;
}

function numberOr(text: string | undefined, fallback: number): number {
  return text === undefined ? fallback : Number(text);
}

/** The value of a "$name args" expression. */
export async function systemVariable(expression: string, context: VariableContext): Promise<string> {
  const [name, ...args] = expression.split(/\s+/);
  switch (name) {
    case '$guid':
      return crypto.randomUUID();
    case '$timestamp':
      return String(Math.floor(applyTimeOffset(args[0], args[1]).getTime() / 1000));
    case '$randomInt': {
      const min = numberOr(args[0], 0);
      const max = numberOr(args[1], 1000);
      return String(min + Math.floor(Math.random() * (max - min)));
    }
    case '$datetime': {
      const date = applyTimeOffset(args[1], args[2]);
      return args[0] === 'rfc1123' ? date.toUTCString() : date.toISOString();
    }
    case '$localDatetime': {
      const date = applyTimeOffset(args[1], args[2]);
      return args[0] === 'rfc1123' ? date.toUTCString() : localIsoString(date);
    }
    case '$processEnv':
      if (!args[0]) throw '$processEnv needs a variable name';
      return context.processEnv(args[0]);
    case '$dotenv':
      if (!args[0]) throw '$dotenv needs a variable name';
      return context.dotenv(args[0]);
    default:
      throw `unknown system variable ${name}`;
  }
}

export const NOT_A_REFERENCE: unique symbol = Symbol('not a reference');

/** name.response.body[.path] or name.response.headers.Name; NOT_A_REFERENCE for anything else. */
export function resolveResponseReference(
  expression: string,
  responses: Map<string, StoredResponse>,
): string | typeof NOT_A_REFERENCE {
  const match = RESPONSE_REFERENCE.exec(expression);
  if (!match) return NOT_A_REFERENCE;
  const [, name, part, rawPath] = match;
  const path = rawPath === undefined || rawPath === '' ? undefined : rawPath;
  const stored = responses.get(name);
  if (!stored) throw `no response yet for request ${name}: send it first`;
  if (part === 'headers') {
    const wanted = path?.toLowerCase();
    const header = wanted === undefined ? undefined : stored.headers.find(([n]) => n.toLowerCase() === wanted);
    if (!header) throw `header ${path ?? '*'} not found in ${name}`;
    return header[1];
  }
  if (path === undefined) return stored.body;
  try {
    return jsonPathLookup(JSON.parse(stored.body), path);
  } catch (error) {
    throw `${name}: ${error instanceof Error ? error.message : String(error)}`;
  }
}

/** A value inside a JSON document: $.items[0].id; strings as they are, anything else as compact JSON. */
export function jsonPathLookup(value: unknown, path: string): string {
  let rest = path;
  if (rest.startsWith('$')) rest = rest.slice(1);
  if (rest.startsWith('.')) rest = rest.slice(1);
  const notFound = () => new Error(`path ${path} not found`);
  let current: unknown = value;
  for (const step of rest.matchAll(/\[(\d+)\]|[^.[\]]+/g)) {
    if (current === null || typeof current !== 'object') throw notFound();
    const key = step[1] ?? step[0];
    current = Object.hasOwn(current, key) ? (current as Record<string, unknown>)[key] : undefined;
  }
  if (current === undefined) throw notFound();
  return typeof current === 'string' ? current : JSON.stringify(current);
}

function base64Utf8(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** "Basic user pass" and "Basic user:pass" become "Basic " + Base64; anything else is kept. */
export function encodeBasicAuth(value: string): string {
  const match = /^basic\s+([\s\S]+)$/i.exec(value);
  if (!match) return value;
  const rest = match[1];
  if (!/[:\s]/.test(rest)) return value;
  return `Basic ${base64Utf8(rest.replace(/\s+/, ':'))}`;
}

/** Substitutes header values then names, the URL, then the body, in that order. */
export async function prepareRequest(request: ParsedRequest, context: VariableContext): Promise<PreparedRequest> {
  const headers: [string, string][] = [];
  for (const [name, value] of request.headers) {
    let substituted = await substituteVariables(value, context);
    if (name.toLowerCase() === 'authorization') substituted = encodeBasicAuth(substituted);
    headers.push([await substituteVariables(name, context), substituted]);
  }
  const url = await substituteVariables(request.url, context);
  const body = await substituteVariables(request.body, context);
  return { name: request.name, method: request.method, url, headers, body };
}

// The ways an address part can percent-encode a value, as the URL parser and
// the usual encoders write it.
const ENCODINGS: ((value: string) => string)[] = [
  encodeURIComponent,
  encodeURI,
  (v) => new URL(`http://h/${v}`).pathname.slice(1),
  (v) => new URL(`http://h/?${v}`).search.slice(1),
  (v) => new URL(`http://h/#${v}`).hash.slice(1),
  (v) => {
    const u = new URL('http://h/');
    u.username = v;
    return u.username;
  },
  (v) => {
    const u = new URL('http://h/');
    u.password = v;
    return u.password;
  },
  (v) => new URLSearchParams([['', v]]).toString().slice(1),
  // As a host name: lower-cased, mapped and IDNA-encoded.
  (v) => new URL(`http://${v}/`).hostname,
];

/** Every form a secret value can take on its way out: as written, lower-cased, percent-encoded, as a host name. */
export function secretForms(value: string): string[] {
  const forms = new Set<string>();
  const add = (form: string) => {
    if (form === '') return;
    forms.add(form);
    forms.add(form.toLowerCase());
  };
  add(value);
  for (const encode of ENCODINGS) {
    try {
      add(encode(value));
    } catch {
      // Not valid in that part of an address: it cannot take that form.
    }
  }
  return [...forms];
}

const LABEL_SEPARATORS = /[.\u3002\uff0e\uff61]/;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Where the host of an address as written starts and ends, or null. */
function writtenHostSpan(url: string): [number, number] | null {
  const match = /^[\s\x00-\x1f]*[a-z][a-z0-9+.-]*:[\\/]*([^\\/?#]*)/i.exec(url);
  if (!match) return null;
  const authority = match[1];
  const authorityStart = match[0].length - authority.length;
  const hostStart = authority.lastIndexOf('@') + 1;
  let hostEnd = authority.length;
  if (authority[hostStart] === '[') hostEnd = authority.indexOf(']', hostStart) + 1 || authority.length;
  else if (authority.indexOf(':', hostStart) >= 0) hostEnd = authority.indexOf(':', hostStart);
  return [authorityStart + hostStart, authorityStart + hostEnd];
}

/**
 * The host of the address, as written and as the URL parser gives it (lower-cased,
 * IDNA-encoded), each paired with its form where every label holding part of a
 * secret value is masked. A value inside a longer label that is IDNA-encoded
 * cannot be found as text: the whole label goes. Empty when no secret touches the host.
 */
export function secretHostMasks(url: string, secretValues: Iterable<string>): [string, string][] {
  let parsed: string;
  try {
    parsed = new URL(url).hostname;
  } catch {
    return [];
  }
  const span = writtenHostSpan(url);
  if (!parsed || !span) return [];
  const [start, end] = span;
  const written = url.slice(start, end);
  const hits: [number, number][] = [];
  for (const value of secretValues) {
    if (value === '') continue;
    for (const m of url.matchAll(new RegExp(escapeRegExp(value), 'giu'))) {
      const from = m.index ?? 0;
      if (from < end && from + m[0].length > start) hits.push([from - start, from - start + m[0].length]);
    }
  }
  if (hits.length === 0) return [];
  const writtenLabels = written.split(LABEL_SEPARATORS);
  const parsedLabels = parsed.split('.');
  const masked = new Array<boolean>(writtenLabels.length).fill(false);
  let offset = 0;
  writtenLabels.forEach((label, i) => {
    masked[i] = hits.some(([a, b]) => a < offset + label.length && b > offset);
    offset += label.length + 1;
  });
  // Labels the parser joined, split or renumbered (an IPv4 in another notation):
  // the whole host goes.
  if (writtenLabels.length !== parsedLabels.length) {
    return [
      [written, MASK],
      [parsed, MASK],
    ];
  }
  const maskLabels = (labels: string[], separator: string) =>
    labels.map((label, i) => (masked[i] ? MASK : label)).join(separator);
  const pairs: [string, string][] = [
    [written, maskLabels(writtenLabels, '.')],
    [written.toLowerCase(), maskLabels(writtenLabels, '.').toLowerCase()],
    [parsed, maskLabels(parsedLabels, '.')],
  ];
  return pairs.filter(([host]) => host !== '');
}

/**
 * Text with every secret value masked in every form it can take (longest first);
 * with the address sent, the labels of its host that hold a secret are masked too.
 */
export function maskSecrets(text: string, secretValues: Iterable<string>, url?: string): string {
  const values = [...secretValues].filter((v) => v !== '');
  let out = text;
  if (url !== undefined) {
    const hosts = secretHostMasks(url, values).sort((a, b) => b[0].length - a[0].length);
    for (const [host, masked] of hosts) out = out.split(host).join(masked);
  }
  const forms = [...new Set(values.flatMap(secretForms))].sort((a, b) => b.length - a.length);
  for (const form of forms) out = out.split(form).join(MASK);
  return out;
}
