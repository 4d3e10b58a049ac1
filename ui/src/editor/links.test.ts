import { describe, expect, it } from 'vitest';
import { headingForFragment, resolveLinkPath, slugify } from './links';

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

  it('numbers repeated headings and finds the one the fragment names', () => {
    const texts = ['Intro', 'Intro', 'Intro', 'Hello, World!'];
    expect(['intro', 'intro-1', 'intro-2', 'Hello-World', 'missing'].map((f) => headingForFragment(texts, f))).toEqual([0, 1, 2, 3, -1]);
  });
});
