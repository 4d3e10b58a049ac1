import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Schema } from '@milkdown/kit/prose/model';
import { FakeBridge } from '../bridge.fake';
import { setBridge } from '../bridge';
import { loadPageMarkup } from '../testPage';
import {
  assetFileName,
  BLOCKED_IMAGE_PLACEHOLDER,
  createImageNode,
  importImagePaths,
  insertImageFiles,
  lowerExtension,
  resolveImageUrl,
  revokeImageUrls,
  saveAsset,
  setRemoteImages,
} from './images';

let fake: FakeBridge;
let made = 0;
const toast = () => document.getElementById('toast')!.textContent;

const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'text*' },
    text: {},
    'image-block': { group: 'block', attrs: { src: { default: '' }, caption: { default: '' }, ratio: { default: 1 } } },
  },
});

// jsdom's File has no arrayBuffer(); the web view's has.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(this);
  });
};

beforeEach(() => {
  loadPageMarkup();
  localStorage.clear();
  fake = new FakeBridge();
  setBridge(fake);
  URL.createObjectURL = vi.fn(() => `blob:vaxel/${++made}`);
  URL.revokeObjectURL = vi.fn();
  revokeImageUrls();
  setRemoteImages(false);
});

describe('names', () => {
  // Images are read from and stored into the document's own folder, the root included.
  it.each([
    ['/home/u/doc.md', '/home/u', '/home/u/assets/p.png'],
    ['/doc.md', '/', '/assets/p.png'],
  ])('a document at %s keeps its images in %s', async (docPath, folder, read) => {
    fake.on('read_image_file', () => new ArrayBuffer(3));
    fake.on('import_asset', () => 'assets/a.png');
    await resolveImageUrl('assets/p.png', docPath);
    await importImagePaths(['/x/a.png'], schema, docPath);
    expect(fake.callsOf('read_image_file')[0].args).toEqual({ path: read });
    expect(fake.callsOf('import_asset')[0].args).toEqual({ src: '/x/a.png', docDir: folder });
  });

  it.each([
    ['a.PNG', 'png'],
    ['a.tar.GZ', 'gz'],
    ['noext', ''],
  ])('lowerExtension(%s) = %s', (name, ext) => expect(lowerExtension(name)).toBe(ext));

  it('clipboard images get a stamped name; real names are kept', () => {
    const now = new Date(Date.UTC(2026, 11, 17, 9, 5, 3));
    const file = (name: string, type = 'image/png') => new File(['x'], name, { type });
    expect(assetFileName(file('image.png'), now)).toBe('image-20261217090503.png');
    expect(assetFileName(file('IMAGE.JPG', 'image/jpeg'), now)).toBe('image-20261217090503.jpg');
    expect(assetFileName(file('', 'image/svg+xml'), now)).toBe('image-20261217090503.svg');
    expect(assetFileName(file('', ''), now)).toBe('image-20261217090503.png');
    expect(assetFileName(file('Ça va?.png'), now)).toBe('Ça va?.png');
    expect(assetFileName(file('image-1.png'), now)).toBe('image-1.png');
  });

  it('the placeholder is a 320 × 64 SVG naming the switch', () => {
    expect(BLOCKED_IMAGE_PLACEHOLDER.startsWith('data:image/svg+xml;utf8,')).toBe(true);
    const svg = decodeURIComponent(BLOCKED_IMAGE_PLACEHOLDER.slice('data:image/svg+xml;utf8,'.length));
    expect(svg).toContain('width="320" height="64"');
    expect(svg).toContain('Remote image blocked (File &gt; Remote images)');
  });
});

describe('resolveImageUrl', () => {
  it('shows local images through cached object URLs and leaves what it cannot load as written', async () => {
    fake.on('read_image_file', (args) => {
      const path = (args as { path: string }).path;
      if (path.endsWith('missing.png')) throw `${path}: No such file or directory`;
      return new ArrayBuffer(3);
    });
    expect(await resolveImageUrl('data:image/png;base64,AA', '/d/a.md')).toBe('data:image/png;base64,AA');
    expect(await resolveImageUrl('assets/x.png', null)).toBe('assets/x.png');
    const first = await resolveImageUrl('assets/my%20pic.png', '/d/a.md');
    expect(first).toMatch(/^blob:/);
    expect(await resolveImageUrl('file:///d/assets/my pic.png', null)).toBe(first); // same file, from the cache
    expect(fake.callsOf('read_image_file').map((c) => (c.args as { path: string }).path)).toEqual(['/d/assets/my pic.png']);
    expect(await resolveImageUrl('assets/missing.png', '/d/a.md')).toBe('assets/missing.png');
    expect(await resolveImageUrl('notes/a.bmp', '/d/a.md')).toBe('notes/a.bmp');
    revokeImageUrls();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith(first);
  });

  it('remote images: placeholder while off; https fetched once on; failures show the placeholder and a notice', async () => {
    fake.on('fetch_remote_image', (args) => {
      const url = (args as { url: string }).url;
      if (url.startsWith('http:')) throw 'only https images are supported';
      if (url.includes('big')) throw 'image too large (max 10 MB)';
      return new ArrayBuffer(8);
    });
    expect(await resolveImageUrl('HTTPS://example.org/a.png', '/d/a.md')).toBe(BLOCKED_IMAGE_PLACEHOLDER);
    expect(fake.callsOf('fetch_remote_image')).toHaveLength(0);
    setRemoteImages(true);
    expect(toast()).toBe('Remote images on: reopen the document to apply');
    expect(localStorage.getItem('remoteImages')).toBe('true');
    const url = await resolveImageUrl('https://example.org/a.png', '/d/a.md');
    expect(url).toMatch(/^blob:/);
    expect(await resolveImageUrl('https://example.org/a.png', null)).toBe(url);
    expect(fake.callsOf('fetch_remote_image')).toHaveLength(1);
    expect(await resolveImageUrl('http://example.org/a.png', null)).toBe(BLOCKED_IMAGE_PLACEHOLDER);
    expect(await resolveImageUrl('https://example.org/big.png', null)).toBe(BLOCKED_IMAGE_PLACEHOLDER);
    expect(toast()).toBe('https://example.org/big.png: image too large (max 10 MB)');
    await resolveImageUrl('https://example.org/big.png', null);
    expect(fake.callsOf('fetch_remote_image')).toHaveLength(4); // failures are not cached
  });
});

describe('storing images', () => {
  it('saveAsset sends the bytes raw with percent-encoded headers; an untitled document is refused', async () => {
    fake.on('save_asset', () => 'assets/Ça-va.png');
    await expect(saveAsset(new File(['ab'], 'Ça va.png', { type: 'image/png' }), null)).rejects.toBe(
      'Save the document before inserting images',
    );
    expect(await saveAsset(new File(['ab'], 'Ça va.png', { type: 'image/png' }), '/home/u/my docs/a.md')).toBe('assets/Ça-va.png');
    const call = fake.callsOf('save_asset')[0];
    expect(call.args).toEqual(new Uint8Array([97, 98]));
    expect(call.options?.headers).toEqual({ 'x-doc-dir': '%2Fhome%2Fu%2Fmy%20docs', 'x-file-name': '%C3%87a%20va.png' });
  });

  it('pasted files: images only, in order, until the first failure', async () => {
    let n = 0;
    fake.on('save_asset', () => {
      if (++n === 3) throw 'disk full';
      return `assets/p${n}.png`;
    });
    const files = ['a.png', 'b.txt', 'c.png', 'd.png', 'e.png'].map(
      (name) => new File(['x'], name, { type: name.endsWith('.png') ? 'image/png' : 'text/plain' }),
    );
    const nodes = await insertImageFiles(files, schema, '/d/a.md');
    expect(nodes.map((node) => node.attrs.src)).toEqual(['assets/p1.png', 'assets/p2.png']);
    expect(toast()).toBe('disk full');
    expect(createImageNode(schema, 'x.png', 'alt')!.attrs).toMatchObject({ src: 'x.png', caption: 'alt' });
  });

  it('dropped paths: image types only; an untitled document gets the message', async () => {
    fake.on('import_asset', (args) => `assets/${(args as { src: string }).src.split('/').pop()}`);
    expect(await importImagePaths(['/x/a.bmp'], schema, '/d/a.md')).toEqual([]);
    expect(fake.callsOf('import_asset')).toHaveLength(0);
    expect(await importImagePaths(['/x/a.png'], schema, null)).toEqual([]);
    expect(toast()).toBe('Save the document before inserting images');
    const nodes = await importImagePaths(['/x/a.PNG', '/x/b.txt', '/x/c.webp'], schema, '/d/a.md');
    expect(nodes.map((node) => node.attrs.src)).toEqual(['assets/a.PNG', 'assets/c.webp']);
    expect(fake.callsOf('import_asset')[0].args).toEqual({ src: '/x/a.PNG', docDir: '/d' });
  });
});
