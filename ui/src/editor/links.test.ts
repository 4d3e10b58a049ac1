import { describe, expect, it } from 'vitest';
import { resolveLinkPath, scrollToHeading, slugify } from './links';

describe('resolveLinkPath', () => {
  it.each([
    ['/docs/notes/a.md', '../img/b.md%20x', '/docs/img/b.md x'],
    ['/docs/notes/a.md', 'sub/c.md?x=1#top', '/docs/notes/sub/c.md'],
    ['C:\\docs\\a.md', 'd.md', 'C:\\docs\\d.md'],
    ['/docs/a.md', './b.md', '/docs/b.md'],
    ['/docs/a.md', '../../../../etc/x.md', '/etc/x.md'],
    ['/docs/a.md', '/abs/x.md', '/abs/x.md'],
    ['/docs/a.md', 'bad%zz.md', '/docs/bad%zz.md'],
    ['/docs/a.md', 'a//b.md', '/docs/a/b.md'],
  ])('%s + %s → %s', (doc, href, expected) => expect(resolveLinkPath(doc, href)).toBe(expected));

  it.each(['', '#top', '//host/x', 'https://x.org', 'mailto:a@b', 'C:\\x.md', 'c:x', '?q', '#'])('%s is not a relative path', (href) =>
    expect(resolveLinkPath('/docs/a.md', href)).toBeNull(),
  );
});

describe('slugify and headings', () => {
  it.each([
    ['Hello, World!', 'hello-world'],
    ['  Intro  ', 'intro'],
    ['Two  spaces', 'two--spaces'],
    ['Café_au-lait 2', 'café_au-lait-2'],
    ['Ünïcödé Ωmega', 'ünïcödé-ωmega'],
  ])('%s → %s', (text, slug) => expect(slugify(text)).toBe(slug));

  it('numbers repeated headings and scrolls to the one the fragment names', () => {
    const root = document.createElement('div');
    root.innerHTML = '<h1>Intro</h1><h2>Intro</h2><h3>Intro</h3><h2>Hello, World!</h2>';
    const scrolled: string[] = [];
    root.querySelectorAll('h1, h2, h3').forEach((h, i) => {
      (h as HTMLElement).scrollIntoView = () => scrolled.push(`${h.tagName}${i}`);
    });
    for (const fragment of ['intro', 'intro-1', 'intro-2', 'Hello-World', 'missing']) scrollToHeading(root, fragment);
    expect(scrolled).toEqual(['H10', 'H21', 'H32', 'H23']);
  });
});
