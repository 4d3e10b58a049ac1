import { describe, expect, it } from 'vitest';
import { newTexDrawing } from './texToSvg';

describe('newTexDrawing', () => {
  it('answers stand-alone SVG, and null for TeX errors', () => {
    const draw = newTexDrawing();
    const inline = draw('x^2 + \\frac{1}{2}', false);
    expect(inline).toMatch(/^<svg/);
    expect(inline).toContain('<path');
    expect(inline).not.toContain('xlink:href="#');
    expect(draw('\\begin{aligned} a &= b \\end{aligned}', true)).toContain('<svg');
    for (const bad of ['\\frac{1}{', 'x^^', '\\begin{x}']) expect(draw(bad, false)).toBeNull();
  });

  it('keeps definitions and labels within one drawing, and out of every other', () => {
    const undefinedFoo = newTexDrawing()('\\foo', false);
    const a = newTexDrawing();
    expect(a('\\newcommand{\\foo}{X} \\def\\bar{Y} \\definecolor{mine}{RGB}{1,2,3}', true)).not.toBeNull();
    const fooInA = a('\\foo', false);
    expect(fooInA).not.toBe(undefinedFoo);
    const colourInA = a('\\color{mine}{z}', false);
    expect(a('\\bar', false)).not.toBe(newTexDrawing()('\\bar', false));
    expect(a('x \\tag{1} \\label{eq}', true)).not.toBeNull();

    const b = newTexDrawing();
    expect(b('\\foo', false)).toBe(undefinedFoo);
    expect(b('\\color{mine}{z}', false)).not.toBe(colourInA);
    // The same label in another document (or the same one exported again) is no duplicate.
    expect(b('x \\tag{1} \\label{eq}', true)).not.toBeNull();
    expect(a('\\foo', false)).toBe(fooInA);
  });
});
