import { describe, expect, it } from 'vitest';
import { texToSvg } from './texToSvg';

describe('texToSvg', () => {
  it('answers stand-alone SVG, and null for TeX errors', () => {
    const inline = texToSvg('x^2 + \\frac{1}{2}', false);
    expect(inline).toMatch(/^<svg/);
    expect(inline).toContain('<path');
    expect(inline).not.toContain('xlink:href="#');
    expect(texToSvg('\\begin{aligned} a &= b \\end{aligned}', true)).toContain('<svg');
    for (const bad of ['\\frac{1}{', 'x^^', '\\begin{x}']) expect(texToSvg(bad, false)).toBeNull();
  });
});
