// The peer of bench/open_large: plain ProseMirror with everything in the DOM.
// The page reads the Markdown file named in its address, parses it with
// markdown-it into a ProseMirror document and shows it in one editor view
// (history and the base key map; no plug-ins of the program), then marks the
// end of its start-up and the painted frame after it the way the program does.
// `openDocument` reads, shows and marks a file chosen in the running page.
import MarkdownIt from 'markdown-it';
import { Schema } from 'prosemirror-model';
import { EditorState } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { history, undo, redo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { baseKeymap } from 'prosemirror-commands';
import { tableNodes } from 'prosemirror-tables';

const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'inline*', toDOM: () => ['p', 0] },
    heading: {
      group: 'block',
      content: 'inline*',
      attrs: { level: { default: 1 } },
      defining: true,
      toDOM: (node) => [`h${node.attrs.level}`, 0],
    },
    blockquote: { group: 'block', content: 'block+', defining: true, toDOM: () => ['blockquote', 0] },
    code_block: {
      group: 'block',
      content: 'text*',
      marks: '',
      code: true,
      defining: true,
      attrs: { params: { default: '' } },
      toDOM: () => ['pre', ['code', 0]],
    },
    horizontal_rule: { group: 'block', toDOM: () => ['hr'] },
    bullet_list: { group: 'block', content: 'list_item+', toDOM: () => ['ul', 0] },
    ordered_list: {
      group: 'block',
      content: 'list_item+',
      attrs: { order: { default: 1 } },
      toDOM: (node) => ['ol', { start: node.attrs.order }, 0],
    },
    list_item: { content: 'paragraph block*', defining: true, toDOM: () => ['li', 0] },
    ...tableNodes({ tableGroup: 'block', cellContent: 'inline*', cellAttributes: {} }),
    image: {
      group: 'inline',
      inline: true,
      attrs: { src: {}, alt: { default: null } },
      toDOM: (node) => ['img', node.attrs],
    },
    hard_break: { group: 'inline', inline: true, selectable: false, toDOM: () => ['br'] },
    text: { group: 'inline' },
  },
  marks: {
    strong: { toDOM: () => ['strong', 0] },
    em: { toDOM: () => ['em', 0] },
    code: { toDOM: () => ['code', 0] },
    s: { toDOM: () => ['s', 0] },
    link: { attrs: { href: {} }, inclusive: false, toDOM: (mark) => ['a', { href: mark.attrs.href }, 0] },
  },
});

// markdown-it token → node or mark, the way prosemirror-markdown maps them.
const BLOCKS = {
  paragraph: () => [schema.nodes.paragraph],
  heading: (t) => [schema.nodes.heading, { level: Number(t.tag.slice(1)) }],
  blockquote: () => [schema.nodes.blockquote],
  bullet_list: () => [schema.nodes.bullet_list],
  ordered_list: (t) => [schema.nodes.ordered_list, { order: Number(t.attrGet('start') ?? 1) }],
  list_item: () => [schema.nodes.list_item],
  table: () => [schema.nodes.table],
  tr: () => [schema.nodes.table_row],
  th: () => [schema.nodes.table_header],
  td: () => [schema.nodes.table_cell],
};
const MARKS = {
  strong: () => schema.marks.strong.create(),
  em: () => schema.marks.em.create(),
  s: () => schema.marks.s.create(),
  link: (t) => schema.marks.link.create({ href: t.attrGet('href') }),
};

function toDoc(tokens) {
  const stack = [{ type: schema.nodes.doc, attrs: null, content: [] }];
  let marks = [];
  const top = () => stack[stack.length - 1];
  const addText = (text) => text && top().content.push(schema.text(text, marks));
  const close = () => {
    const { type, attrs, content } = stack.pop();
    const node = type.createAndFill(attrs, content);
    if (node) top().content.push(node);
  };
  const inline = (children) => {
    for (const t of children) {
      const kind = t.type.replace(/_(open|close)$/, '');
      if (t.type === 'text') addText(t.content);
      else if (t.type === 'code_inline') top().content.push(schema.text(t.content, [...marks, schema.marks.code.create()]));
      else if (t.type === 'softbreak') addText('\n');
      else if (t.type === 'hardbreak') top().content.push(schema.nodes.hard_break.create());
      else if (t.type === 'image') top().content.push(schema.nodes.image.create({ src: t.attrGet('src'), alt: t.content }));
      else if (t.type.endsWith('_open') && MARKS[kind]) marks = MARKS[kind](t).addToSet(marks);
      else if (t.type.endsWith('_close') && MARKS[kind]) marks = schema.marks[kind].removeFromSet(marks);
    }
  };
  for (const t of tokens) {
    const kind = t.type.replace(/_(open|close)$/, '');
    if (t.type === 'inline') inline(t.children);
    else if (t.type === 'fence' || t.type === 'code_block') {
      const text = t.content.replace(/\n$/, '');
      top().content.push(schema.nodes.code_block.create({ params: t.info }, text ? schema.text(text) : null));
    } else if (t.type === 'hr') top().content.push(schema.nodes.horizontal_rule.create());
    else if (t.type.endsWith('_open') && BLOCKS[kind]) {
      const [type, attrs = null] = BLOCKS[kind](t);
      stack.push({ type, attrs, content: [] });
    } else if (t.type.endsWith('_close') && BLOCKS[kind]) {
      close();
      marks = [];
    }
  }
  return schema.node('doc', null, stack[0].content.length ? stack[0].content : [schema.nodes.paragraph.create()]);
}

function readFile(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.onload = () => resolve(request.responseText);
    request.onerror = () => reject(new Error(`cannot read ${url}`));
    request.send();
  });
}

const md = new MarkdownIt('commonmark', { html: false }).enable(['table', 'strikethrough']);

function show(markdown) {
  const state = EditorState.create({
    doc: toDoc(md.parse(markdown, {})),
    plugins: [history(), keymap({ 'Mod-z': undo, 'Mod-y': redo, 'Shift-Mod-z': redo }), keymap(baseKeymap)],
  });
  if (window.view) window.view.updateState(state);
  else window.view = new EditorView(document.getElementById('editor'), { state });
}

/** Marks `name` on the root with the time of the task after the next animation frame (the frame painted). */
function markPainted(name) {
  requestAnimationFrame(() => {
    setTimeout(() => {
      document.documentElement.dataset[name] = String(Math.round(performance.now()));
    }, 0);
  });
}

// A file chosen in the running page, as the program opens one from its menu:
// read, parsed and shown, then the painted frame marked.
window.openDocument = (file) => {
  window.openChosen = performance.now();
  return readFile(file).then((markdown) => {
    show(markdown);
    markPainted('openPainted');
  });
};

async function start() {
  // An empty page (open.html) waits for a file to be chosen.
  const file = window.bareEmpty ? null : (new URLSearchParams(location.search).get('doc') ?? 'doc.md');
  show(file ? await readFile(file) : '');
  const root = document.documentElement;
  root.dataset.startupDone = String(Math.round(performance.now()));
  markPainted('startupPainted');
}

start().catch((error) => {
  document.documentElement.dataset.startupError = String(error);
});
