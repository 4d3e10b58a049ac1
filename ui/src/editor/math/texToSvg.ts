// TeX to stand-alone SVG through MathJax, for exports. Loaded lazily by the
// export flows (`await import('./texToSvg')`): MathJax is large and only
// a document with formulas that is exported needs it.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { AllPackages } from 'mathjax-full/js/input/tex/AllPackages.js';

// Set up once, over a light DOM adaptor: no browser DOM is touched. Without a
// font cache every SVG carries its own glyph paths, so each stands alone.
const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const converter = mathjax.document('', {
  InputJax: new TeX({ packages: AllPackages }),
  OutputJax: new SVG({ fontCache: 'none' }),
});

/** The SVG markup of a formula, or null when MathJax cannot typeset it. */
export function texToSvg(tex: string, display: boolean): string | null {
  const container = converter.convert(tex, { display });
  const markup = adaptor.innerHTML(container);
  if (!markup.includes('<svg') || markup.includes('data-mml-node="merror"')) return null;
  return markup;
}
