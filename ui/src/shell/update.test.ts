import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { checkForUpdate, getPendingUpdate, isNewerVersion, resetPendingUpdateForTests, UPDATE_CONNECT_TIMEOUT_MS } from './update';

// Build settings as the native side answers them.
const FEED_URL = 'https://feed.example.net/downloads/latest.json';
const SITE_PREFIX = 'https://feed.example.net/';

describe('isNewerVersion', () => {
  it.each([
    ['0.6.1', '0.6.0', true],
    ['0.6.0', '0.6.0', false],
    ['1', '1.0', false],
    ['1.0.1', '1', true],
    ['0.10', '0.9', true],
    ['0.9', '0.10', false],
    ['0.7', '0.6.0', true],
    ['2.0.0-beta', '1.9', true],
    ['x.1', '0.1', false],
    ['1.2rc', '1.1', true],
  ])('%s newer than %s: %s', (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });
});

describe('checkForUpdate', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    document.body.innerHTML = '<div id="toast" hidden></div>';
    resetPendingUpdateForTests();
    fake = new FakeBridge()
      .on('plugin:app|version', () => '0.6.0')
      .on('plugin:app|update_feed', () => ({ url: FEED_URL, sitePrefix: SITE_PREFIX }));
    setBridge(fake);
  });
  afterEach(() => resetPendingUpdateForTests());

  const feed = (body: unknown, status = 200) => fake.on('plugin:http|fetch', () => ({ status, body: typeof body === 'string' ? body : JSON.stringify(body) }));
  const toast = () => document.getElementById('toast')!;

  it('a newer version sets the pending update and shows the notice', async () => {
    feed({ version: '0.7', url: 'https://feed.example.net/releases/0.7' });
    await checkForUpdate();
    expect(fake.callsOf('plugin:http|fetch')[0].args).toEqual({ url: FEED_URL, connectTimeout: UPDATE_CONNECT_TIMEOUT_MS });
    expect(UPDATE_CONNECT_TIMEOUT_MS).toBe(5000);
    expect(getPendingUpdate()).toEqual({ version: '0.7', url: 'https://feed.example.net/releases/0.7' });
    expect(toast().textContent).toBe('Update available: vaxel 0.7 (see About)');
    expect(toast().hidden).toBe(false);
  });

  it('a link on another host is replaced by the product page', async () => {
    feed({ version: '1.0.0', url: 'https://evil.example.com/vaxel' });
    await checkForUpdate();
    expect(getPendingUpdate()?.url).toBe(SITE_PREFIX);
  });

  it.each([
    ['same version', { version: '0.6.0' }, 200],
    ['leading letter', { version: 'v0.7' }, 200],
    ['four numbers', { version: '0.7.0.1' }, 200],
    ['version not a text', { version: 7 }, 200],
    ['not JSON', 'oops', 200],
    ['JSON null', 'null', 200],
    ['server error', { version: '9.9' }, 500],
  ])('silent: %s', async (_name, body, status) => {
    feed(body, status);
    await checkForUpdate();
    expect(getPendingUpdate()).toBeNull();
    expect(toast().hidden).toBe(true);
  });

  it('silent when the fetch or the version query fails', async () => {
    fake.on('plugin:http|fetch', () => {
      throw 'timeout';
    });
    await expect(checkForUpdate()).resolves.toBeUndefined();
    feed({ version: '0.9' });
    fake.on('plugin:app|version', () => {
      throw 'no version';
    });
    await checkForUpdate();
    expect(getPendingUpdate()).toBeNull();
    expect(toast().hidden).toBe(true);
  });
});
