import { describe, expect, it } from 'vitest';
import { brokenPictureMark, isBrokenPictureMark, showBrokenPictures } from './brokenPictures';

describe('broken pictures', () => {
  it('the mark carries its label as text, escaped, and shortened when long', () => {
    const svg = decodeURIComponent(brokenPictureMark('Chart <of> "sales" & costs').split(',')[1]);
    expect(svg).toContain('>Chart &lt;of&gt; &quot;sales&quot; &amp; costs</text>');
    const long = decodeURIComponent(brokenPictureMark('x'.repeat(500)).split(',')[1]);
    expect(long).toContain(`${'x'.repeat(70)}…</text>`);
  });

  it('a picture that fails to load shows the mark once, labelled by the caller', () => {
    const root = document.createElement('div');
    const img = document.createElement('img');
    img.setAttribute('src', 'img/broken.png');
    root.append(img);
    showBrokenPictures(root, () => 'Sales chart');
    img.dispatchEvent(new Event('error'));
    expect(isBrokenPictureMark(img.src)).toBe(true);
    expect(decodeURIComponent(img.src)).toContain('Sales chart');
    const mark = img.src;
    img.dispatchEvent(new Event('error'));
    expect(img.src).toBe(mark);
  });
});
