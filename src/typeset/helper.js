'use strict';
// vaxel's typesetting helper: compiles Typst sources that the program sends
// over stdin and answers PDF bytes or diagnostics on stdout.
//
// Frames in both directions: u32 LE payload length, then the payload; a
// payload is u32 LE header length, a JSON header, then the blobs the header
// lists, back to back. Requests carry ids; two compilers in two worker
// threads serve two requests at once. End of stdin ends the helper.
//
// The engine sees only the files of the request: they are mapped as shadows
// into a private, empty workspace folder, so every other path is absent.

const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');
const fs = require('fs');
const os = require('os');
const path = require('path');

const ENGINE_PACKAGE = '@myriaddreamin/typst-ts-node-compiler';
const COMPILERS = 2;
const MAIN_FILE = 'main.typ';
const ERROR_SEVERITY = 1;
// Memoised results older than this many compilations are dropped, so a long
// session does not grow without bound.
const CACHE_MAX_AGE = 10;
const CLOSED_PROXY = 'http://127.0.0.1:9';
const WORKSPACE_PREFIX = 'vaxel-typeset-';
const FONT_CONFIG = '.fonts.conf';

function encodeFrame(header, blobs = []) {
  const json = Buffer.from(JSON.stringify(header), 'utf8');
  const total = 4 + json.length + blobs.reduce((n, b) => n + b.length, 0);
  const head = Buffer.alloc(8);
  head.writeUInt32LE(total, 0);
  head.writeUInt32LE(json.length, 4);
  return [head, json, ...blobs];
}

function writeFrame(header, blobs) {
  for (const part of encodeFrame(header, blobs)) process.stdout.write(part);
}

function decodePayload(payload) {
  const headerLength = payload.readUInt32LE(0);
  const header = JSON.parse(payload.subarray(4, 4 + headerLength).toString('utf8'));
  const blobs = [];
  let offset = 4 + headerLength;
  for (const size of header.sizes || []) {
    blobs.push(payload.subarray(offset, offset + size));
    offset += size;
  }
  return { header, blobs };
}

// ---- worker: one compiler -------------------------------------------------

function diagnosticsOf(compiler, error, workspace) {
  let list;
  try {
    list = compiler.fetchDiagnostics(error);
  } catch (_) {
    list = error.shortDiagnostics || [];
  }
  return list
    .filter((d) => d.severity === undefined || d.severity === ERROR_SEVERITY)
    .map((d) => {
      const file = typeof d.path === 'string' && d.path.startsWith(workspace + '/')
        ? d.path.slice(workspace.length + 1) : null;
      const start = d.range && d.range.start;
      return {
        // The workspace is the helper's private business: messages name
        // files as the document knows them.
        message: String(d.message).split(workspace + '/').join(''),
        file,
        line: start ? start.line : null,
        column: start ? start.character : null,
      };
    });
}

function serveRequests() {
  const { NodeCompiler } = require(ENGINE_PACKAGE);
  const { workspace, fonts, fontPaths } = workerData;
  // The program's fonts first; then the files it names for other scripts,
  // which the engine reads only when a character needs them.
  const fontArgs = [{ fontBlobs: fonts.map((f) => Buffer.from(f)) }];
  if (fontPaths.length) fontArgs.push({ fontPaths });
  const compiler = NodeCompiler.create({ workspace, fontArgs });
  parentPort.on('message', ({ id, names, sizes, files }) => {
    const started = process.hrtime.bigint();
    const answer = (header, transfer = []) => {
      header.id = id;
      header.engineMs = Number(process.hrtime.bigint() - started) / 1e6;
      parentPort.postMessage(header, transfer);
    };
    try {
      compiler.resetShadow();
      let offset = files.byteOffset;
      names.forEach((name, i) => {
        compiler.mapShadow(path.join(workspace, name), Buffer.from(files.buffer, offset, sizes[i]));
        offset += sizes[i];
      });
      const result = compiler.compile({ mainFilePath: path.join(workspace, MAIN_FILE) });
      // The error object, not hasError(), tells a failed compilation.
      const error = result.takeError();
      if (error) {
        answer({ ok: false, stage: 'compile', diagnostics: diagnosticsOf(compiler, error, workspace) });
        return;
      }
      const document = result.result;
      let pdf;
      try {
        pdf = compiler.pdf(document);
      } catch (e) {
        answer({ ok: false, stage: 'pdf', diagnostics: [{ message: String(e.message || e) }] });
        return;
      }
      const bytes = new Uint8Array(pdf.buffer, pdf.byteOffset, pdf.length).slice();
      answer({ ok: true, pages: document.numOfPages, pdf: bytes }, [bytes.buffer]);
    } catch (e) {
      answer({ ok: false, stage: 'compile', diagnostics: [{ message: String(e.message || e) }] });
    } finally {
      compiler.resetShadow();
      try { compiler.evictCache(CACHE_MAX_AGE); } catch (_) { /* best effort */ }
    }
  });
  warmUp(compiler, workspace);
  parentPort.postMessage({ ready: true });
}

// One small compilation before the first request, so that the first export
// does not pay for loading the fonts, the syntax definitions of code blocks
// and the first layout of the common elements.
function warmUp(compiler, workspace) {
  const source = [
    '#set text(font: ("Open Sans", "Libertinus Serif", "DejaVu Sans Mono"), size: 10.5pt)',
    '#set page(footer: context [#counter(page).display() / #counter(page).final().first()])',
    '= Warm-up', '', '== Section', '',
    'Text #emph[italic] #strong[bold] #strike[gone] #raw("code") #link("https://example.org")[link]#footnote[note] $x^2$',
    '', '- item', '- item', '', '1. item', '',
    '#block(stroke: (left: 2.5pt + luma(200)), inset: 6pt)[quote]', '',
    '#table(columns: 2, table.header([a], [b]), [1], [2])', '',
    '```cpp', 'int main() { return 0; }', '```', '',
    '#line(length: 100%)', '',
  ].join('\n');
  try {
    compiler.mapShadow(path.join(workspace, MAIN_FILE), Buffer.from(source));
    const result = compiler.compile({ mainFilePath: path.join(workspace, MAIN_FILE) });
    if (!result.takeError()) compiler.pdf(result.result);
  } catch (_) {
    // Only a head start: a failure here shows again, and is reported, on a real request.
  } finally {
    compiler.resetShadow();
  }
}

// ---- main thread: frames and scheduling ---------------------------------

// A helper that was killed could not remove its workspace folder: remove
// those whose helper no longer runs. Only the one file a helper writes there
// is removed; rmdir then only takes a folder that holds nothing else.
function removeStaleWorkspaces() {
  const pattern = new RegExp(`^${WORKSPACE_PREFIX}(\\d+)-`);
  let names = [];
  try { names = fs.readdirSync(os.tmpdir()); } catch (_) { return; }
  for (const name of names) {
    const match = pattern.exec(name);
    if (!match || isRunning(Number(match[1]))) continue;
    const folder = path.join(os.tmpdir(), name);
    try {
      if (!fs.lstatSync(folder).isDirectory()) continue;
      fs.rmSync(path.join(folder, FONT_CONFIG), { force: true });
      fs.rmdirSync(folder);
    } catch (_) { /* not ours, or not empty */ }
  }
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// The engine looks for packages in the user's data and cache folders and
// downloads missing ones. Both folders point into the empty workspace and
// downloads at a closed local port, so no source can reach the user's files
// or the network through an import. It also adds every font the system's
// font configuration lists, which would make a PDF depend on the machine: a
// configuration whose only font folder does not exist leaves it the fonts
// the program hands it and its own. Set before the compilers start.
function confineEngine(workspace) {
  const nowhere = path.join(workspace, '.none');
  process.env.XDG_DATA_HOME = nowhere;
  process.env.XDG_CACHE_HOME = nowhere;
  const fontConfig = path.join(workspace, FONT_CONFIG);
  fs.writeFileSync(fontConfig, `<?xml version="1.0"?>\n<fontconfig><dir>${nowhere}</dir></fontconfig>\n`,
    { mode: 0o600, flag: 'wx' });
  process.env.FONTCONFIG_FILE = fontConfig;
  for (const name of ['HTTPS_PROXY', 'https_proxy', 'HTTP_PROXY', 'http_proxy', 'ALL_PROXY', 'all_proxy']) {
    process.env[name] = CLOSED_PROXY;
  }
  delete process.env.NO_PROXY;
  delete process.env.no_proxy;
}

function fatal(message) {
  writeFrame({ type: 'fatal', message });
  process.exit(3);
}

function main() {
  try {
    require.resolve(ENGINE_PACKAGE);
  } catch (_) {
    fatal(`the npm package ${ENGINE_PACKAGE} is not installed beside the helper (${__dirname}); run scripts/setup`);
  }
  removeStaleWorkspaces();
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), `${WORKSPACE_PREFIX}${process.pid}-`));
  confineEngine(workspace);
  const cleanUp = () => { try { fs.rmSync(workspace, { recursive: true, force: true }); } catch (_) { /* gone */ } };
  process.on('exit', cleanUp);

  const idle = [];
  const ready = new Set();
  const queue = [];
  let workers = null;
  const dispatch = () => {
    while (idle.length && queue.length) {
      const job = queue.shift();
      // The program counts a request's deadline from here: waiting behind
      // other documents is not its own time.
      writeFrame({ type: 'started', id: job.id });
      idle.pop().postMessage(job, [job.files.buffer]);
    }
  };

  const startWorkers = (fonts, fontPaths) => {
    workers = [];
    for (let i = 0; i < COMPILERS; i++) {
      const worker = new Worker(__filename, { workerData: { workspace, fonts, fontPaths } });
      worker.on('message', (m) => {
        if (m.ready) {
          ready.add(worker);
          idle.push(worker);
        } else {
          const pdf = m.pdf ? [Buffer.from(m.pdf.buffer, m.pdf.byteOffset, m.pdf.length)] : [];
          delete m.pdf;
          if (pdf.length) m.sizes = [pdf[0].length];
          writeFrame(m, pdf);
          idle.push(worker);
        }
        dispatch();
      });
      worker.on('error', (e) => {
        const reason = e && e.message ? e.message : String(e);
        fatal(ready.has(worker)
          ? `the typesetting engine failed: ${reason}`
          : `the typesetting engine (npm package ${ENGINE_PACKAGE}) cannot start: ${reason}; run scripts/setup`);
      });
      workers.push(worker);
    }
  };

  const onFrame = (payload) => {
    const { header, blobs } = decodePayload(payload);
    if (header.type === 'init') {
      if (!workers) startWorkers(blobs.map((b) => new Uint8Array(b)), header.fontPaths || []);
      return;
    }
    if (header.type === 'compile') {
      // The files go to the compiler as one copy of the frame's blobs, read
      // there through views: one transfer, not a copy and a transfer per file.
      const files = new Uint8Array(payload.subarray(4 + payload.readUInt32LE(0)));
      queue.push({ id: header.id, names: header.names, sizes: blobs.map((b) => b.length), files });
      dispatch();
    }
  };

  // Chunks are only joined once a whole frame has arrived, so a large frame
  // is copied once, not once per chunk.
  let pending = [];
  let pendingLength = 0;
  process.stdin.on('data', (chunk) => {
    pending.push(chunk);
    pendingLength += chunk.length;
    for (;;) {
      if (pendingLength < 4) return;
      if (pending[0].length < 4) pending = [Buffer.concat(pending, pendingLength)];
      const size = pending[0].readUInt32LE(0);
      if (pendingLength < 4 + size) return;
      const buffer = pending.length === 1 ? pending[0] : Buffer.concat(pending, pendingLength);
      onFrame(buffer.subarray(4, 4 + size));
      const rest = buffer.subarray(4 + size);
      pending = rest.length ? [rest] : [];
      pendingLength = rest.length;
    }
  });
  // The program is gone or done with us. A compiler may be stuck inside the
  // engine, where nothing interrupts it and where an orderly exit would wait
  // for it forever: clean up, then end the process outright.
  const stop = () => {
    cleanUp();
    process.kill(process.pid, 'SIGKILL');
  };
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdout.on('error', stop);
}

if (isMainThread) main(); else serveRequests();
