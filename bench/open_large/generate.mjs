// Generates a Markdown document of about `bytes` bytes: headings, paragraphs with
// links and emphasis, lists, task lists, tables and fenced code blocks.

const WORDS = 'alpha beta gamma delta editor pane markdown table list code block heading link text words render paint'.split(' ');

function sentence(seed, n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(WORDS[(seed * 7 + i * 13) % WORDS.length]);
  out[0] = out[0][0].toUpperCase() + out[0].slice(1);
  return out.join(' ') + '.';
}

function section(i) {
  return [
    `## Section ${i}: ${sentence(i, 4)}`,
    '',
    `${sentence(i, 18)} See [the reference ${i}](https://example.org/ref/${i}) and **bold ${i}** or *emphasis*. ${sentence(i + 1, 22)}`,
    '',
    `- ${sentence(i + 2, 6)}`,
    `- ${sentence(i + 3, 7)} with \`inline code ${i}\``,
    `  - nested ${sentence(i + 4, 5)}`,
    `- [ ] task ${i}`,
    `- [x] done ${i}`,
    '',
    `1. ${sentence(i + 5, 6)}`,
    `2. ${sentence(i + 6, 6)}`,
    '',
    '| Name | Value | Note |',
    '| --- | ---: | --- |',
    `| row ${i} | ${i * 3} | ${sentence(i + 7, 3)} |`,
    `| row ${i + 1} | ${i * 5} | ${sentence(i + 8, 3)} |`,
    '',
    '```js',
    `function f${i}(x) {`,
    `  return x * ${i} + ${i % 7};`,
    '}',
    '```',
    '',
    `> ${sentence(i + 9, 12)}`,
    '',
    sentence(i + 10, 30),
    '',
  ].join('\n');
}

export function generateMarkdown(bytes) {
  const parts = ['# Generated document', ''];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const s = section(i);
    parts.push(s);
    size += s.length + 1;
  }
  return parts.join('\n');
}
