// Reading dollar math. One rule on both sides of the program (the export parser
// follows it too): an opening "$" is followed by a non-blank; the first unescaped
// "$" after it is the only closing candidate and closes when it is preceded by a
// non-blank and not followed by a digit ("Prices $5 and $10" has no formula);
// "$$" opens display math that ends at the next "$$" (an unclosed or empty "$$"
// is text and is skipped whole); "\$" is a literal dollar, and inside inline math
// a backslash keeps the next character from closing.
import type { Code, Construct, Effects, State, TokenizeContext, Extension as SyntaxExtension } from 'micromark-util-types';
import type { CompileContext, Extension as FromMarkdownExtension, Token } from 'mdast-util-from-markdown';

declare module 'micromark-util-types' {
  interface TokenTypeMap {
    mathText: 'mathText';
    mathTextSequence: 'mathTextSequence';
    mathTextData: 'mathTextData';
    mathTextLiteral: 'mathTextLiteral';
  }
}

const DOLLAR = 36;
const BACKSLASH = 92;
const DIGIT_0 = 48;
const DIGIT_9 = 57;

/** Blank as the export parser counts it: space, tab, line endings, form feed and vertical tab. */
function isBlank(code: Code): boolean {
  return code !== null && (code < 0 || code === 32 || code === 11 || code === 12);
}

function isLineEnding(code: Code): boolean {
  return code !== null && code < -2;
}

/** Consumes one content character, keeping line endings in tokens of their own. */
function contentWriter(effects: Effects) {
  let inData = false;
  return {
    consume(code: Code): void {
      if (isLineEnding(code)) {
        if (inData) effects.exit('mathTextData');
        inData = false;
        effects.enter('lineEnding');
        effects.consume(code);
        effects.exit('lineEnding');
        return;
      }
      if (!inData) effects.enter('mathTextData');
      inData = true;
      effects.consume(code);
    },
    end(): void {
      if (inData) effects.exit('mathTextData');
      inData = false;
    },
  };
}

function tokenizeDisplay(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const content = contentWriter(effects);
  const start: State = (code) => {
    effects.enter('mathText');
    effects.enter('mathTextSequence');
    effects.consume(code);
    return second;
  };
  const second: State = (code) => {
    if (code !== DOLLAR) return nok(code);
    effects.consume(code);
    effects.exit('mathTextSequence');
    return first;
  };
  // "$$$$" is empty, not a formula; "$$$a$$" holds "$a".
  const first: State = (code) => {
    if (code === null) return nok(code);
    if (code !== DOLLAR) return inside(code);
    content.consume(code);
    return (next) => (next === DOLLAR ? nok(next) : inside(next));
  };
  const inside: State = (code) => {
    if (code === null) return nok(code);
    if (code !== DOLLAR) {
      content.consume(code);
      return inside;
    }
    content.end();
    effects.enter('mathTextSequence');
    effects.consume(code);
    return maybeClose;
  };
  const maybeClose: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      effects.exit('mathTextSequence');
      effects.exit('mathText');
      return ok;
    }
    // A lone "$" inside display math is part of it.
    effects.exit('mathTextSequence');
    return inside(code);
  };
  return start;
}

function tokenizeInline(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const content = contentWriter(effects);
  let previous: Code = null;
  const start: State = (code) => {
    effects.enter('mathText');
    effects.enter('mathTextSequence');
    effects.consume(code);
    effects.exit('mathTextSequence');
    return first;
  };
  const first: State = (code) => (code === null || code === DOLLAR || isBlank(code) ? nok(code) : inside(code));
  const inside: State = (code) => {
    if (code === null) return nok(code);
    if (code === DOLLAR) {
      if (isBlank(previous)) return nok(code);
      content.end();
      effects.enter('mathTextSequence');
      effects.consume(code);
      effects.exit('mathTextSequence');
      return afterClose;
    }
    content.consume(code);
    previous = code;
    return code === BACKSLASH ? escaped : inside;
  };
  const escaped: State = (code) => {
    if (code === null) return nok(code);
    content.consume(code);
    previous = code;
    return inside;
  };
  const afterClose: State = (code) => {
    if (code !== null && code >= DIGIT_0 && code <= DIGIT_9) return nok(code);
    effects.exit('mathText');
    return ok(code);
  };
  return start;
}

/** An unclosed or empty "$$": plain text, skipped whole so its second "$" opens nothing. */
function tokenizeLiteralPair(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const start: State = (code) => {
    effects.enter('mathTextLiteral');
    effects.consume(code);
    return second;
  };
  const second: State = (code) => {
    if (code !== DOLLAR) return nok(code);
    effects.consume(code);
    effects.exit('mathTextLiteral');
    return ok;
  };
  return start;
}

const display: Construct = { name: 'mathDisplay', tokenize: tokenizeDisplay, partial: true };
const literalPair: Construct = { name: 'mathLiteralPair', tokenize: tokenizeLiteralPair, partial: true };
const inline: Construct = { name: 'mathInline', tokenize: tokenizeInline, partial: true };

function tokenizeDollar(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const tryInline: State = (code) => effects.attempt(inline, ok, nok)(code);
  const tryLiteral: State = (code) => effects.attempt(literalPair, ok, tryInline)(code);
  return (code) => effects.attempt(display, ok, tryLiteral)(code);
}

const dollarMath: Construct = { name: 'dollarMath', tokenize: tokenizeDollar };

/** The micromark extension: dollar math in text. */
export function dollarMathSyntax(): SyntaxExtension {
  return { text: { [DOLLAR]: dollarMath } };
}

/** A formula as the tree holds it: `display` marks "$$" delimiters. */
export interface InlineMathNode {
  type: 'inlineMath';
  value: string;
  display?: boolean;
}

/** Display math as a block of its own (a paragraph that held only a "$$" formula). */
export interface MathNode {
  type: 'math';
  value: string;
}

/** Building tree nodes from the tokens. */
export function dollarMathFromMarkdown(): FromMarkdownExtension {
  return {
    enter: {
      mathText(this: CompileContext, token: Token) {
        this.enter({ type: 'inlineMath', value: '' } as never, token);
      },
      mathTextLiteral(this: CompileContext, token: Token) {
        this.config.enter.data.call(this, token);
      },
    },
    exit: {
      mathText(this: CompileContext, token: Token) {
        const raw = this.sliceSerialize(token);
        const node = this.stack[this.stack.length - 1] as unknown as InlineMathNode;
        const width = raw.startsWith('$$') ? 2 : 1;
        node.value = raw.slice(width, raw.length - width);
        if (width === 2) node.display = true;
        this.exit(token);
      },
      mathTextLiteral(this: CompileContext, token: Token) {
        this.config.exit.data.call(this, token);
      },
    },
  };
}

interface Parent {
  type: string;
  children?: Parent[];
  position?: unknown;
}

/**
 * A paragraph that holds nothing but one "$$" formula is a display block; the
 * block's source is trimmed (its delimiters usually stand on lines of their own).
 */
export function liftDisplayMath(tree: Parent): void {
  const visit = (node: Parent): void => {
    const children = node.children;
    if (!children) return;
    for (let i = 0; i < children.length; i += 1) {
      const child = children[i];
      const only = child.type === 'paragraph' && child.children?.length === 1 ? (child.children[0] as unknown as InlineMathNode) : null;
      if (only && only.type === 'inlineMath' && only.display) {
        const block: MathNode & { position?: unknown } = { type: 'math', value: only.value.trim(), position: child.position };
        children[i] = block as unknown as Parent;
      } else if (child.type !== 'paragraph') {
        visit(child);
      }
    }
  };
  visit(tree);
}
