// The whole PDF export flow of the page for a 100-page document with 20 diagrams
// and 200 formulas, beside its peer: `export_pdf` (markdown_to_pdf) of the same
// document with the diagrams and formulas already drawn, in the same run.
//
//   node bench/export_flow/run.mjs        (after ./scripts/build)
//   BENCH_EXPORT_AFTER_MS=5000 node bench/export_flow/run.mjs    (the first export after a pause)
//
// The flow is driven through the Export → PDF action and timed from the
// settings dialog's Export button on. The page starts drawing formulas when the
// action starts, while its dialogs are open; these are answered at once here,
// and the time from the action on is printed beside, to show that head start.
// The page's call of
// export_pdf is observed on the command channel, which splits the time into
// drawing (diagrams and formulas) and typesetting, and lets the peer replay the
// very same call. The page's own measures split the drawing further: the
// diagrams on the page, the formulas in their worker (loading MathJax included)
// and their cleaning, which run side by side.
//
// Two peers, both the very same export_pdf call timed from the call to its
// answer. The cold peer runs on a typesetting helper that has never seen the
// document (the running one is ended, a new one started and made ready with a
// one-line export, as the PDF dialog makes it ready for the page): the first
// export is measured against it. The warm peer replays the call on the helper
// that has just compiled it, whose engine answers from its memo: the later
// exports, which also find their pieces kept, are measured against that.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { SMOKE, loadavg, median } from '../stats.mjs';

const RUNS = SMOKE ? 1 : 3;
const SECTIONS = SMOKE ? 5 : 100;
// The first export right after the document opened (0, the default), or after
// the user left it this long, as a user reading it first would.
const EXPORT_AFTER_MS = Number(process.env.BENCH_EXPORT_AFTER_MS ?? 0);

/** The typesetting helper the program started, or null. */
function helperPid(programPid) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('helper.js')) continue;
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === programPid) return Number(name);
    } catch {
      // ended meanwhile
    }
  }
  return null;
}

/** Processor ticks a process has used, or null once it is gone. */
function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

const LOREM = 'The quick brown fox jumps over the lazy dog while the editor keeps every byte of the text as it was written. ';

function fixture() {
  const out = ['# Export benchmark', ''];
  for (let section = 0; section < SECTIONS; section++) {
    out.push(`## Section ${section + 1}`, '', LOREM.repeat(6), '', `Inline formula $a_{${section}} + b^2 = c_{${section}}$ in the text.`, '');
    out.push('$$', `\\sum_{k=0}^{${section + 1}} \\frac{k^2}{${section + 2}}`, '$$', '');
    if (section % 5 === 0) out.push('```mermaid', `graph TD; S${section}[Start ${section}]-->M${section}{Check}; M${section}-->E${section}[End]`, '```', '');
    out.push(LOREM.repeat(4), '');
  }
  return out.join('\n');
}

const app = await startApp({ files: { 'bench.md': fixture() } });
try {
  app.answerDialogs([join(app.work, 'bench.md')]);
  await app.eval(`window.__vaxel.dispatch('menu', 'open')`);
  // Opened, and whole: a large document's far blocks are boxes until they come near, so its text is not what shows.
  await until(() => app.eval(`return document.title === 'bench.md | vaxel' && !!document.querySelector('.pane.active .ProseMirror:not([data-loading])')`), 120000, 'the document');
  // Watch the page's command calls: when export_pdf starts and ends, and with what.
  await app.eval(`
    const handler = window.webkit.messageHandlers.vaxel;
    const post = handler.postMessage.bind(handler);
    window.__bench = { calls: [] };
    handler.postMessage = (message) => {
      const entry = { name: message[1], start: performance.now() };
      window.__bench.calls.push(entry);
      // The document's own call, for the peer: not the peer's one-line exports.
      if (message[1] === 'export_pdf' && !window.__bench.peerRuns) window.__bench.exportMessage = message;
      const answer = post(message);
      answer.finally(() => { entry.end = performance.now(); });
      return answer;
    };
    // A call with long arguments goes over the byte channel, its body in parts:
    // it starts with its first part and ends with the answer to its last.
    const fetchOriginal = window.fetch.bind(window);
    window.fetch = (url, init) => {
      const ipc = String(url).match(new RegExp('/__ipc/([^?]+)'));
      if (!ipc) return fetchOriginal(url, init);
      const name = decodeURIComponent(ipc[1]);
      const headers = (init && init.headers) || {};
      const part = headers['x-vaxel-part'];
      const own = name === 'export_pdf' && !window.__bench.peerRuns;
      if (!part || part.endsWith(':0')) {
        window.__bench.calls.push({ name, start: performance.now() });
        if (own) { window.__bench.exportMessage = null; window.__bench.exportRequests = []; }
      }
      if (own) window.__bench.exportRequests.push([url, init]);
      const answer = fetchOriginal(url, init);
      if (!headers['x-vaxel-more']) {
        const entry = [...window.__bench.calls].reverse().find((c) => c.name === name && c.end === undefined);
        answer.finally(() => { if (entry) entry.end = performance.now(); });
      }
      return answer;
    };
    window.__bench.exportArgs = () => {
      if (window.__bench.exportMessage) return window.__bench.exportMessage[2];
      const decoder = new TextDecoder();
      return window.__bench.exportRequests.map(([, init]) => decoder.decode(init.body, { stream: true })).join('') + decoder.decode();
    };
    window.__bench.replay = async () => {
      if (window.__bench.exportMessage) return post(window.__bench.exportMessage);
      let response;
      for (const [url, init] of window.__bench.exportRequests) {
        response = await fetchOriginal(url, init);
        if (!response.ok) throw await response.text();
        await response.arrayBuffer();
      }
      return response;
    };`);

  const replay = () => app.driver.executeAsyncScript(`const done = arguments[0];
      const t = performance.now(); window.__bench.replay().then(() => done(performance.now() - t), (e) => done(String(e)));`);

  if (EXPORT_AFTER_MS > 0) await new Promise((resolve) => setTimeout(resolve, EXPORT_AFTER_MS));
  const runs = [];
  const loadAtStart = loadavg();
  for (let run = 0; run < RUNS; run++) {
    const target = join(app.work, `out-${run}.pdf`);
    app.answerDialogs([target]);
    const started = await app.eval(`window.__bench.calls = []; window.__vaxel.dispatch('menu', 'export_pdf'); return performance.now();`);
    await until(() => app.eval(`return document.getElementById('pdf-dialog').open`), 10000, 'the PDF dialog');
    const submitted = await app.eval(`document.getElementById('pdf-submit').click(); return performance.now();`);
    // Waited for in the page, not by polling over the driver: each poll takes the
    // page's thread and the program's, which the export needs as well.
    await until(() => app.driver.executeAsyncScript(`const done = arguments[0];
      const give = setTimeout(() => done(false), 10000);
      const look = () => {
        const call = window.__bench.calls.find((c) => c.name === 'export_pdf');
        if (call && call.end !== undefined) { clearTimeout(give); done(true); } else setTimeout(look, 10);
      };
      look();`), 600000, 'the export');
    const calls = await app.eval(`return window.__bench.calls`);
    const exportCall = calls.find((c) => c.name === 'export_pdf');
    const save = calls.find((c) => c.name === 'plugin:dialog|save');
    // The page's own measures of its parts: diagrams on the page, formulas in their worker beside them.
    const { parts, diagrams, formulas } = await app.eval(`const parts = {};
      let diagrams = null;
      let formulas = null;
      for (const e of performance.getEntriesByType('measure')) {
        if (e.name.startsWith('export: ')) parts[e.name.slice(8)] = e.duration;
        if (e.name === 'export: diagrams') diagrams = e.detail;
        if (e.name === 'export: drawing formulas') formulas = e.detail;
      }
      performance.clearMeasures();
      return { parts, diagrams, formulas };`);
    runs.push({ total: exportCall.end - submitted, fromAction: exportCall.end - started, drawing: exportCall.start - (save?.end ?? submitted), typesetting: exportCall.end - exportCall.start, parts, diagrams, formulas });
    if (!existsSync(target)) throw new Error('no PDF written');
  }
  // The cold peer: a fresh helper, ready (its compilers warmed up and one small
  // export done, as the PDF dialog readies it for the page), not yet at this document.
  const program = await app.pid();
  const { options } = JSON.parse(await app.eval(`return window.__bench.exportArgs()`));
  await app.eval('window.__bench.peerRuns = true');
  const coldPeer = [];
  for (let run = 0; run < RUNS; run++) {
    const old = helperPid(program);
    if (!old) throw new Error('the typesetting helper was not found');
    process.kill(old, 'SIGKILL');
    await until(() => cpuTicks(old) === null, 30000, 'the old helper to end');
    await app.invoke('load_pdf_settings');
    const ready = await app.invoke('export_pdf', { path: join(app.work, 'ready.pdf'), markdown: 'Ready.', options });
    if (!ready.ok) throw new Error(`the new helper failed: ${ready.error}`);
    const fresh = helperPid(program);
    if (!fresh || fresh === old) throw new Error('no new typesetting helper');
    // Both compilers through their warm-up: the helper idle for half a second.
    let last = -1;
    await until(async () => {
      const ticks = cpuTicks(fresh);
      const quiet = ticks === last;
      last = ticks;
      if (!quiet) await new Promise((r) => setTimeout(r, 500));
      return quiet;
    }, 60000, 'the new helper to be idle');
    coldPeer.push(await replay());
  }
  // The warm peer: the same call again on the helper that has just compiled it.
  const warmPeer = [];
  for (let run = 0; run < RUNS; run++) warmPeer.push(await replay());
  const peer = [...coldPeer, ...warmPeer];
  // The first export draws what the editor has not; later ones take the pieces kept by source.
  const m = (key, list = runs) => median(list.map((r) => r[key]));
  const report = (label, list, peerLabel, peerRuns) => {
    const flow = m('total', list);
    const base = median(peerRuns);
    console.log(`${label}: vaxel ${flow.toFixed(0)} ms   peer export_pdf with drawn pieces, ${peerLabel} ${base.toFixed(0)} ms   ratio ${(flow / base).toFixed(2)}`);
    console.log(`  (vaxel from the action on, its dialogs answered at once: ${m('fromAction', list).toFixed(0)} ms)`);
    console.log(`  where the time goes (median): drawing diagrams and formulas ${m('drawing', list).toFixed(0)} ms, export_pdf ${m('typesetting', list).toFixed(0)} ms`);
    const names = [...new Set(list.flatMap((r) => Object.keys(r.parts)))];
    if (names.length) console.log(`  of the drawing, side by side: ${names.map((n) => `${n} ${median(list.map((r) => r.parts[n] ?? 0)).toFixed(0)} ms`).join(', ')}`);
    for (const { formulas: f } of list.slice(0, 1)) {
      if (f) console.log(`  formulas drawn ${typeof f.loadedMs === 'number' ? `in their worker, which took ${f.loadedMs.toFixed(0)} ms to load MathJax` : `in the ${f.where}`}${typeof f.drawnMs === 'number' ? ` and ${f.drawnMs.toFixed(0)} ms to draw them` : ''}`);
    }
    // Each diagram drawn, in order: the first also loads mermaid and its diagram type.
    for (const { diagrams: d } of list.slice(0, 1)) {
      if (!d) continue;
      const [first, ...rest] = d.drawn;
      const drawn = d.drawn.length ? `${d.drawn.length} drawn: the first ${first.toFixed(0)} ms, the others ${rest.length ? `median ${median(rest).toFixed(0)} ms, longest ${Math.max(...rest).toFixed(0)} ms` : 'none'}` : 'none drawn';
      console.log(`  diagrams: ${d.kept} kept from the editor or an earlier export, ${drawn}`);
    }
  };
  const what = `PDF, ${SECTIONS} sections, ${Math.ceil(SECTIONS / 5)} diagrams, ${SECTIONS * 2} formulas${EXPORT_AFTER_MS > 0 ? `, the first export ${EXPORT_AFTER_MS} ms after opening` : ''}`;
  const peerFailed = peer.find((p) => typeof p !== 'number');
  if (peerFailed !== undefined) throw new Error(`the peer's export failed: ${peerFailed}`);
  console.log('peers: the page\'s own export_pdf call replayed; cold: on a fresh typesetting helper that has not compiled the document (beside the first export); warm: on the helper that has just compiled it (beside the later exports)');
  report(`export flow, first export (${what})`, runs.slice(0, 1), 'on a fresh helper (cold)', coldPeer);
  if (runs.length > 1) report(`export flow, exports after the first (${what})`, runs.slice(1), 'replayed on the helper that compiled it (warm)', warmPeer);
  const listed = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  console.log(`  runs: ${listed(runs.map((r) => r.total))} ms; cold peer runs: ${listed(coldPeer)} ms; warm peer runs: ${listed(warmPeer)} ms`);
  console.log(`  (load average ${loadAtStart} at the start, ${loadavg()} at the end)`);
} finally {
  await app.stop({ remove: true });
}
