// The remark plug-in of dollar math: reading (our tokenizer, so the editor and
// the export parser find the same formulas), display blocks, and writing.
import type { Root } from 'mdast';
import type { Processor } from 'unified';
import { dollarMathFromMarkdown, dollarMathSyntax, liftDisplayMath } from './dollarMathSyntax';
import { dollarMathWriter } from './dollarMathWriter';

type Compiler = (tree: never, file: never) => unknown;

export function remarkMath(this: Processor): (tree: Root) => void {
  const data = this.data() as Record<string, unknown[] | undefined>;
  (data.micromarkExtensions ??= []).push(dollarMathSyntax());
  (data.fromMarkdownExtensions ??= []).push(dollarMathFromMarkdown());
  const writer = dollarMathWriter();
  (data.toMarkdownExtensions ??= []).push(writer.extension);
  const self = this as unknown as { compiler?: Compiler };
  const inner = self.compiler;
  if (inner) {
    self.compiler = (tree, file) => writer.write(tree, () => String(inner(tree, file)));
  }
  return (tree) => liftDisplayMath(tree as unknown as Parameters<typeof liftDisplayMath>[0]);
}
