// A program's process tree read from /proc, for the benches that weigh a
// program together with the web processes it starts.
import { readFileSync, readdirSync } from 'node:fs';

/** The pids whose parent is `pid`. */
export function childPids(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

/** `pid` and all its descendants, parents before their children. */
export function treePids(pid) {
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) tree.push(...childPids(tree[i]));
  return tree;
}

/** The sum of fields of smaps_rollup over `pid` and all its descendants, in KiB. */
function treeSumKb(pid, fields) {
  let total = 0;
  for (const p of treePids(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      for (const field of fields) total += Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  return total;
}

/** Proportional set size of `pid` and all its descendants, in KiB. */
export function treePssKb(pid) {
  return treeSumKb(pid, ['Pss']);
}

/**
 * Private memory (clean and dirty) of `pid` and all its descendants, in KiB:
 * unlike PSS, it does not move with how many other processes share the libraries.
 */
export function treePrivateKb(pid) {
  return treeSumKb(pid, ['Private_Clean', 'Private_Dirty']);
}

/** CPU time (user and system) used so far by `pid` and all its descendants, in ms. */
export function treeCpuMs(pid) {
  const tick = 1000 / 100; // USER_HZ is 100 on Linux
  let total = 0;
  for (const p of treePids(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += (Number(fields[11]) + Number(fields[12])) * tick;
    } catch {}
  }
  return total;
}

/**
 * CPU time (user and system) used so far by the main threads of the processes
 * in `pid`'s tree whose name starts with `name` (a web process's main thread runs
 * its scripts, layout and paint), in ms.
 */
export function treeMainThreadCpuMs(pid, name) {
  const tick = 1000 / 100;
  let total = 0;
  for (const p of treePids(pid)) {
    try {
      if (!readFileSync(`/proc/${p}/comm`, 'utf8').startsWith(name)) continue;
      const stat = readFileSync(`/proc/${p}/task/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += (Number(fields[11]) + Number(fields[12])) * tick;
    } catch {}
  }
  return total;
}
