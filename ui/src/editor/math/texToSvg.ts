// TeX to stand-alone SVG through MathJax, for exports. Loaded lazily by the
// export flows: MathJax is large and only a document with formulas that is
// exported needs it.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { AllPackages } from 'mathjax-full/js/input/tex/AllPackages.js';

// Over a light DOM adaptor: no browser DOM is touched.
const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

/** Draws one formula: its SVG markup, or null when MathJax cannot typeset it. */
export type TexDrawing = (tex: string, display: boolean) => string | null;

/**
 * A drawing with a TeX state of its own: what a formula defines (`\newcommand`,
 * `\def`, `\label`, `\definecolor`…) holds for the formulas drawn after it
 * here and nowhere else, so one document's definitions never reach another's
 * formulas. Every part of that state lives in the TeX input's configuration.
 * Without a font cache every SVG carries its own glyph paths, so each stands alone.
 */
export function newTexDrawing(): TexDrawing {
  const converter = mathjax.document('', {
    InputJax: new TeX({ packages: AllPackages }),
    OutputJax: new SVG({ fontCache: 'none' }),
  });
  return (tex, display) => {
    const container = converter.convert(tex, { display });
    const markup = adaptor.innerHTML(container);
    if (!markup.includes('<svg') || markup.includes('data-mml-node="merror"')) return null;
    return markup;
  };
}
