// Whether memory comes back after takes: one background-agent instance records N takes (default 20)
// of S seconds (default 60) of the 1920x1080 display at 60 fps with system audio and the microphone
// (a tone on the rig's null sink), through the bridge. Before the first take and after each stop
// (once the resident size has settled) it reads /proc/<pid>/smaps_rollup and sorts the resident
// pages of /proc/<pid>/smaps by kind: the main heap, glibc's thread arenas (anonymous 64 MiB
// reservations at aligned addresses), other anonymous mappings (thread stacks, frame buffers, large allocations) and
// file-backed pages (code, fonts, caches). Prints one row per take, the growth per take from the
// first take's end to the last one's, and the drift from the idle size (goals: within 10 MiB of the
// idle size after each take, within 20 MiB after the last). Each take's bundle is removed after
// its row, so a long soak does not fill the disk.
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/recording_soak_bench.mjs [takes] [seconds] [--no-trim] [--trace=<log>]
// --no-trim runs the instance with glibc's malloc_trim made a no-op (build/bench's preload), to show
// what handing the freed heap back at the end of a take gives.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { appendFile, readFile, rm } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, repoRoot, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { bridgeResult, findInstance } from '../tests/e2e/lib/bridge.mjs';

const positional = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const noTrim = process.argv.includes('--no-trim');
// --trace=<log> preloads the large-allocation tracer; a "# take N" line marks each take's end.
const traceLog = process.argv.find((a) => a.startsWith('--trace='))?.slice('--trace='.length);
const takes = Number(positional[0] ?? 20);
const seconds = Number(positional[1] ?? 60);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const MiB = (kB) => kB / 1024;

// Fields of smaps_rollup in kB.
async function rollup(pid) {
  const text = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { rss: field('Rss'), anon: field('Anonymous'), dirty: field('Private_Dirty'), swap: field('Swap') };
}

const kArenaAlign = 64n * 1024n * 1024n;

// Resident kB of each kind of mapping. A thread arena is a 64 MiB reservation at a 64 MiB-aligned
// address that grows in place and is split into several mappings (allocators such as x264's advise
// huge pages over parts of it), so every anonymous mapping inside a reservation whose aligned start
// is itself mapped counts as arena.
async function residentByKind(pid) {
  const text = await readFile(`/proc/${pid}/smaps`, 'utf8');
  const mappings = [];
  let current = null;
  for (const line of text.split('\n')) {
    const header = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ (\d+)\s*(.*)$/.exec(line);
    if (header) {
      const [, start, , inode, name] = header;
      current = { start: BigInt(`0x${start}`), anon: inode === '0' && name === '', name, inode, rss: 0 };
      mappings.push(current);
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss && current) current.rss += Number(rss[1]);
  }
  const anonStarts = new Set(mappings.filter((m) => m.anon).map((m) => m.start));
  const kinds = { heap: 0, arenas: 0, otherAnon: 0, files: 0 };
  for (const m of mappings) {
    if (m.name === '[heap]') kinds.heap += m.rss;
    else if (m.inode !== '0' || m.name.startsWith('/')) kinds.files += m.rss;
    else if (m.anon && anonStarts.has(m.start - (m.start % kArenaAlign))) kinds.arenas += m.rss;
    else kinds.otherAnon += m.rss;
  }
  return kinds;
}

async function survey(pid) {
  return { ...(await rollup(pid)), ...(await residentByKind(pid)) };
}

// The resident size once it has stopped falling (the stop's threads and buffers are let go).
async function settled(pid) {
  let last = (await rollup(pid)).rss;
  for (let i = 0; i < 20; i++) {
    await sleep(250);
    const now = (await rollup(pid)).rss;
    if (Math.abs(now - last) < 512) break;
    last = now;
  }
  return survey(pid);
}

const env = { FRAMEWELL_LIBRARY_ROOT: '' };
if (noTrim) {
  const shim = path.join(repoRoot, 'build', 'bench', 'libframewell-bench-no-heap-trim.so');
  if (!existsSync(shim)) throw new Error(`build the preload first: cmake --build build --target framewell-bench-no-heap-trim`);
  env.LD_PRELOAD = shim;
}
if (traceLog) {
  const tracer = path.join(repoRoot, 'build', 'bench', 'libframewell-bench-large-alloc-tracer.so');
  if (!existsSync(tracer)) throw new Error(`build the tracer first: cmake --build build --target framewell-bench-large-alloc-tracer`);
  env.LD_PRELOAD = [env.LD_PRELOAD, tracer].filter(Boolean).join(':');
  env.FRAMEWELL_TRACE_LOG = path.resolve(traceLog);
}
const home = await makeTempHome();
env.FRAMEWELL_LIBRARY_ROOT = path.join(home.root, 'library');
const app = startApp(home, { args: ['--framewell-background-agent'], env });
const tone = spawn('sh', ['-c', 'exec sox -n -r 48000 -c 2 -t raw -e floating-point -b 32 - synth 100000 sine 440 vol 0.3 | pacat --playback --format=float32le --rate=48000 --channels=2'], { stdio: 'ignore' });
const row = (label, s, extra = '') =>
  console.log(`${label.padStart(5)}  ${[s.rss, s.anon, s.heap, s.arenas, s.otherAnon, s.files]
    .map((kB) => MiB(kB).toFixed(1).padStart(9)).join('')}${extra}`);
try {
  const { folder } = await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
  const pid = app.child.pid;
  console.log(`${takes} takes of ${seconds} s, 1920x1080 at 60 fps, system audio and microphone; ` +
    `malloc_trim ${noTrim ? 'disabled' : 'as built'}`);
  await sleep(3000);
  const idle = await settled(pid);
  console.log(' take      rss     anon     heap   arenas  other-a    files   rss-idle  stop (ms)   (MiB)');
  row('idle', idle);
  const after = [];
  for (let n = 1; n <= takes; n++) {
    await bridgeResult(folder, 'recording-start', { displayIndex: 0, fps: 60, audioSource: 'Both' }, { timeoutMs: 60000 });
    await sleep(seconds * 1000);
    const asked = Date.now();
    const video = await bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: 120000 });
    const stopMs = Date.now() - asked;
    const s = await settled(pid);
    after.push(s);
    if (traceLog) await appendFile(env.FRAMEWELL_TRACE_LOG, `# take ${n}\n`);
    row(String(n), s, `${MiB(s.rss - idle.rss).toFixed(1).padStart(11)}${String(stopMs).padStart(11)}`);
    if (typeof video === 'string' && video.startsWith(env.FRAMEWELL_LIBRARY_ROOT)) await rm(path.dirname(path.dirname(video)), { recursive: true, force: true });
  }
  const last = after.at(-1);
  if (after.length > 1) {
    const per = (key) => (MiB(last[key] - after[0][key]) / (after.length - 1)).toFixed(2);
    console.log(`growth per take from take 1 to take ${after.length}: rss ${per('rss')}, heap ${per('heap')}, ` +
      `arenas ${per('arenas')}, other anonymous ${per('otherAnon')}, files ${per('files')} MiB`);
  }
  console.log(`after ${takes} takes: ${MiB(last.rss - idle.rss).toFixed(1)} MiB above the idle size ` +
    `(heap ${MiB(last.heap - idle.heap).toFixed(1)}, arenas ${MiB(last.arenas - idle.arenas).toFixed(1)}, ` +
    `other anonymous ${MiB(last.otherAnon - idle.otherAnon).toFixed(1)}, files ${MiB(last.files - idle.files).toFixed(1)})`);
} finally {
  tone.kill('SIGTERM');
  await stopApp(app);
  await home.cleanup();
}
