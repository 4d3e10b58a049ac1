import { describe, expect, it } from 'vitest';
import { environmentVariables } from './environments';
import {
  MASK,
  applyTimeOffset,
  encodeBasicAuth,
  jsonPathLookup,
  maskSecrets,
  newContext,
  prepareRequest,
  resolveResponseReference,
  substituteVariables,
} from './variables';

const envs = { $shared: { host: 'a', token: 'b' }, dev: { host: 'c' } };

describe('variable substitution', () => {
  it('takes environments over "$shared" and file variables over both', async () => {
    expect([...environmentVariables(envs, 'dev')]).toEqual([['host', 'c'], ['token', 'b']]);
    expect([...environmentVariables(envs, '')]).toEqual([['host', 'a'], ['token', 'b']]);
    expect([...environmentVariables(envs, 'gone')]).toEqual([['host', 'a'], ['token', 'b']]);
    const context = newContext({
      fileVars: new Map([['base', '{{host}}/api'], ['host', 'file']]),
      envVars: environmentVariables(envs, 'dev'),
    });
    expect(await substituteVariables('{{base}} {{token}}', context)).toBe('file/api b');
    expect([...context.secrets]).toEqual(['token']);
    expect([...context.secretValues]).toEqual(['b']);
  });

  it.each([
    ['{{a}}', new Map([['a', '{{a}}']]), 'variables nested too deeply'],
    ['{{nope}}', new Map(), 'unresolved variable {{nope}}'],
    ['{{constructor}}', new Map(), 'unresolved variable {{constructor}}'],
    ['{{$nope}}', new Map(), 'unknown system variable $nope'],
    ['{{$dotenv}}', new Map(), '$dotenv needs a variable name'],
    ['{{$processEnv}}', new Map(), '$processEnv needs a variable name'],
  ])('%s fails with its message', async (text, fileVars, message) => {
    await expect(substituteVariables(text, newContext({ fileVars }))).rejects.toBe(message);
  });

  it('allows a chain five deep and no deeper', async () => {
    const chain = (n: number) => new Map(Array.from({ length: n }, (_, i) => [`v${i}`, i + 1 < n ? `{{v${i + 1}}}` : 'end']));
    expect(await substituteVariables('{{v0}}', newContext({ fileVars: chain(5) }))).toBe('end');
    await expect(substituteVariables('{{v0}}', newContext({ fileVars: chain(6) }))).rejects.toBe('variables nested too deeply');
  });

  it('resolves one expression once per text, again in another field', async () => {
    const context = newContext();
    const body = await substituteVariables('{{ $guid }} {{$guid}}', context);
    const [first, second] = body.split(' ');
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second).toBe(first);
    expect(await substituteVariables('{{$guid}}', context)).not.toBe(first);
    expect(await substituteVariables('{{$randomInt 5 6}}', context)).toBe('5');
  });

  it('system variables for time move by the offset', async () => {
    const now = new Date(2026, 0, 31, 12, 0, 0);
    expect(applyTimeOffset('-1', 'd', now).getDate()).toBe(30);
    expect(applyTimeOffset('1', 'M', now).getMonth()).toBe(2); // 31 Jan + 1 month rolls into March
    expect(applyTimeOffset('90', 'm', now).getHours()).toBe(13);
    expect(applyTimeOffset('', 'y', now).getTime()).toBe(now.getTime());
    const before = Math.floor(Date.now() / 1000) - 86400;
    const stamp = Number(await substituteVariables('{{$timestamp -1 d}}', newContext()));
    expect(Math.abs(stamp - before)).toBeLessThan(5);
    expect(await substituteVariables('{{$datetime rfc1123 2 h}}', newContext())).toMatch(/^\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT$/);
    expect(await substituteVariables('{{$datetime}}', newContext())).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await substituteVariables('{{$localDatetime}}', newContext())).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$/);
  });

  it('reads $dotenv and $processEnv through the commands and records them as secrets', async () => {
    const asked: string[] = [];
    const context = newContext({
      dotenv: async (name) => (asked.push(`dotenv ${name}`), 'from-file'),
      processEnv: async (name) => (asked.push(`env ${name}`), 'from-env'),
    });
    expect(await substituteVariables('{{$dotenv VAXEL_A}}/{{$processEnv VAXEL_B}}', context)).toBe('from-file/from-env');
    expect(asked).toEqual(['dotenv VAXEL_A', 'env VAXEL_B']);
    expect([...context.secrets]).toEqual(['$dotenv VAXEL_A', '$processEnv VAXEL_B']);
    expect(maskSecrets('x from-file y from-env', context.secretValues)).toBe(`x ${MASK} y ${MASK}`);
  });
});

describe('response references', () => {
  const responses = new Map([
    ['login', { headers: [['content-type', 'application/json']] as [string, string][], body: '{"items":[{"id":7,"o":{"k":"v"}}],"s":"t"}' }],
    ['v1.auth', { headers: [], body: 'plain' }],
  ]);
  it.each([
    ['login.response.body.$.items[0].id', '7'],
    ['login.response.body.$.items[0].o', '{"k":"v"}'],
    ['login.response.body.$.s', 't'],
    ['login.response.body.$', '{"items":[{"id":7,"o":{"k":"v"}}],"s":"t"}'],
    ['login.response.headers.Content-Type', 'application/json'],
    ['v1.auth.response.body', 'plain'],
  ])('%s', (expression, value) => {
    expect(resolveResponseReference(expression, responses)).toBe(value);
  });
  it.each([
    ['other.response.body', 'no response yet for request other: send it first'],
    ['login.response.headers', 'header * not found in login'],
    ['login.response.headers.X-No', 'header X-No not found in login'],
    ['login.response.body.$.items[3].id', 'login: path $.items[3].id not found'],
    ['login.response.body.$.s.length', 'login: path $.s.length not found'],
    ['v1.auth.response.body.$.a', 'v1.auth: '],
  ])('%s fails', (expression, message) => {
    let got: unknown;
    try {
      resolveResponseReference(expression, responses);
    } catch (error) {
      got = error;
    }
    if (expression.startsWith('v1.auth')) expect(String(got)).toMatch(/^v1\.auth: /);
    else expect(got).toBe(message);
  });
  it('looks up only own properties', () => {
    expect(() => jsonPathLookup({}, '$.constructor')).toThrow('path $.constructor not found');
  });
});

describe('prepared requests', () => {
  it.each([
    ['Basic user pass', 'Basic dXNlcjpwYXNz'],
    ['basic user:pass', 'Basic dXNlcjpwYXNz'],
    ['Basic user pass word', `Basic ${btoa('user:pass word')}`],
    ['Basic dXNlcjpwYXNz', 'Basic dXNlcjpwYXNz'],
    ['Bearer x', 'Bearer x'],
  ])('Authorization %j', (value, expected) => {
    expect(encodeBasicAuth(value)).toBe(expected);
  });

  it('substitutes header values and names, the URL and the body', async () => {
    const context = newContext({ fileVars: new Map([['h', 'X-Name'], ['u', 'me'], ['p', 'pw']]) });
    const prepared = await prepareRequest(
      { name: 'n', method: 'POST', url: 'http://a/{{u}}', headers: [['{{h}}', '{{u}}'], ['authorization', 'Basic {{u}} {{p}}']], body: '{{p}}' },
      context,
    );
    expect(prepared).toEqual({
      name: 'n',
      method: 'POST',
      url: 'http://a/me',
      headers: [['X-Name', 'me'], ['authorization', `Basic ${btoa('me:pw')}`]],
      body: 'pw',
    });
  });
});

describe('masking secret values in every form they take', () => {
  const M = MASK;
  it.each([
    // [what, secret value, address sent, text shown, expected]
    ['as written', 's3cr3t', 'https://a.example/?k=s3cr3t', 'GET https://a.example/?k=s3cr3t', `GET https://a.example/?k=${M}`],
    ['lower-cased host (the client\'s own error)', 'TOK-Secret-123', 'https://TOK-Secret-123.invalid/x',
      'Could not resolve host: tok-secret-123.invalid', `Could not resolve host: ${M}.invalid`],
    ['percent-encoded in the path', 'a b/ü', 'https://h.example/p/a b/ü', 'https://h.example/p/a%20b/%C3%BC: refused',
      `https://h.example/p/${M}: refused`],
    ['percent-encoded in the query, and form-encoded', 'v w', 'https://h.example/?q=v w', 'q=v%20w and q=v+w', `q=${M} and q=${M}`],
    ['percent-encoded as a password', 'p@ss w', 'https://u:p@ss w@h.example/', 'https://u:p%40ss%20w@h.example/',
      `https://u:${M}@h.example/`],
    ['IDNA-encoded as a whole label', 'Bücher', 'https://Bücher.example/', 'Failed to connect to xn--bcher-kva.example port 443',
      `Failed to connect to ${M}.example port 443`],
    ['inside a label that is IDNA-encoded', 'sécret', 'https://xsécrety.example/', 'Could not resolve host: xn--xscrety-cya.example',
      `Could not resolve host: ${M}.example`],
    ['a host without the secret stays as it is', 's3cr3t', 'https://plain.example/?k=s3cr3t', 'Host: plain.example', 'Host: plain.example'],
    ['a host in another notation', '0x7f', 'http://0x7f.1:9/', 'Failed to connect to 127.0.0.1 port 9', `Failed to connect to ${M} port 9`],
  ])('%s', (_what, value, url, text, expected) => {
    expect(maskSecrets(text, [value], url)).toBe(expected);
  });
});
