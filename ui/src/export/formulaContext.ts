// What a drawn formula depends on besides its own TeX: a document's formulas
// are drawn in its order from a clean TeX state, so one after a definition
// (`\newcommand{\foo}{X}`, then `\foo`) draws differently from the same source
// in another document. Drawings are kept by a key holding both.
import type { Formula } from './formulaRequest';

/**
 * The built-in commands of MathJax's packages that leave something behind for
 * later formulas: macros, environments, operators, delimiters, arrows, tag
 * forms, options, colours, labels. Only after one of them can a formula (a
 * user's macro among them) change the state; a false match only keys more finely.
 */
const STATE_CHANGING =
  /\\(?:(?:re)?newcommand|(?:re)?newenvironment|def|let|DeclareMathOperator|DeclarePairedDelimiters?(?:X|XPP)?|(?:re)?newtagform|usetagform|mathtoolsset|Newextarrow|definecolor|label|tag)(?![A-Za-z])/;

/** The key of a formula's source, as the native side's formula map has it. */
export function sourceKey({ display, tex }: Formula): string {
  return (display ? 'd:' : 'i:') + tex;
}

/** Where the TeX state of a document's formulas begins to matter: the first that may change it, or the list's length. */
export function firstStateChange(list: Formula[]): number {
  const at = list.findIndex((formula) => STATE_CHANGING.test(formula.tex));
  return at < 0 ? list.length : at;
}

/**
 * Names for TeX states, each reached by a chain of formulas from the clean
 * state 0. A name is never given twice, so a forgotten chain only costs a
 * drawing, never hands out another's.
 */
export class FormulaStates {
  private readonly names = new Map<string, number>();
  private last = 0;
  constructor(private readonly limit: number) {}

  /**
   * The key of each formula's drawing: its source, and after the document's
   * first formula that may change the state, also the state reached through
   * every formula before it.
   */
  keys(list: Formula[]): string[] {
    const from = firstStateChange(list);
    let state = 0;
    return list.map((formula, i) => {
      const source = sourceKey(formula);
      if (i < from) return source;
      const key = state === 0 ? source : `${state}\u0000${source}`;
      state = this.after(state, source);
      return key;
    });
  }

  private after(state: number, source: string): number {
    const step = `${state}\u0000${source}`;
    const name = this.names.get(step) ?? ++this.last;
    this.names.delete(step);
    this.names.set(step, name);
    if (this.names.size > this.limit) this.names.delete(this.names.keys().next().value as string);
    return name;
  }
}
