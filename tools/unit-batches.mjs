#!/usr/bin/env node
// tools/unit-batches.mjs BUILD_DIR (-L LABEL | -LE LABEL) [-j N] [--timeout S]: runs the tests CTest
// lists for a label as ctest would, but each GoogleTest executable once for all its listed cases
// (a process of a test executable loads a few hundred libraries: starting one per case cost most of
// the unit suite's time). A batch that fails, crashes or times out runs its unfinished and failed
// cases again one process each, so a failure is judged and named as under ctest. Other tests (node)
// run as listed. Prints the failed cases with their output, then ctest's closing line
// ("N% tests passed, F tests failed out of T").
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir, availableParallelism } from 'node:os';
import path from 'node:path';

const usage = 'usage: tools/unit-batches.mjs BUILD_DIR (-L LABEL | -LE LABEL) [-j N] [--timeout S]';
const args = process.argv.slice(2);
const buildDir = args.shift();
let include = null, exclude = null, jobs = availableParallelism(), timeoutS = 300;
// A batch that hangs is stopped well before a suite's limit, so that its cases are still judged alone.
const batchLimitS = 180;
while (args.length) {
  const flag = args.shift();
  const value = args.shift();
  if (value === undefined) fail(usage);
  if (flag === '-L') include = value;
  else if (flag === '-LE') exclude = value;
  else if (flag === '-j') jobs = Number(value);
  else if (flag === '--timeout') timeoutS = Number(value);
  else fail(usage);
}
if (!buildDir || (include === null) === (exclude === null) || !(jobs >= 1) || !(timeoutS > 0)) fail(usage);

function fail(text) {
  console.error(text);
  process.exit(2);
}

// CTest's own listing: each test's command, working folder, environment, labels and skip pattern.
const listing = JSON.parse(execFileSync('ctest', ['--test-dir', buildDir, '--show-only=json-v1'], { encoding: 'utf8', maxBuffer: 1 << 28 }));
const tests = listing.tests.map((t) => {
  const props = Object.fromEntries((t.properties ?? []).map((p) => [p.name, p.value]));
  return {
    name: t.name, command: t.command, cwd: props.WORKING_DIRECTORY ?? buildDir, env: props.ENVIRONMENT ?? [],
    labels: props.LABELS ?? [], skip: (props.SKIP_REGULAR_EXPRESSION ?? []).map((r) => new RegExp(r, 'm')),
  };
}).filter((t) => (include !== null ? t.labels.includes(include) : !t.labels.includes(exclude)));

// One case of a GoogleTest executable: "--gtest_filter=<exactly one name>" with no wildcard.
const caseOf = (t) => {
  const filter = t.command.find((c) => c.startsWith('--gtest_filter='));
  const name = filter?.slice('--gtest_filter='.length);
  return name && !/[*?:-]/.test(name) ? name : null;
};
const batches = new Map();
const singles = [];
for (const t of tests) {
  const name = caseOf(t);
  if (name === null) { singles.push(t); continue; }
  const rest = t.command.filter((c) => !c.startsWith('--gtest_filter='));
  const key = JSON.stringify([rest, t.cwd, t.env]);
  if (!batches.has(key)) batches.set(key, { rest, cwd: t.cwd, env: t.env, skip: t.skip, cases: [] });
  batches.get(key).cases.push({ test: t, name });
}

const scratch = mkdtempSync(path.join(tmpdir(), 'fw-unit-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
const envOf = (list) => ({ ...process.env, ...Object.fromEntries(list.map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)])) });

// Runs a command with the time limit; answers { code, output, timedOut }.
function run(command, cwd, env, limitS) {
  return new Promise((resolve) => {
    const child = spawn(command[0], command.slice(1), { cwd, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const chunks = [];
    child.stdout.on('data', (d) => chunks.push(d));
    child.stderr.on('data', (d) => chunks.push(d));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
    }, limitS * 1000);
    child.on('error', (e) => chunks.push(Buffer.from(String(e))));
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code: code ?? (signal ? 128 : 1), output: Buffer.concat(chunks).toString('utf8'), timedOut });
    });
  });
}

const results = new Map();  // test name → { passed, output }
async function runSingle(t) {
  const r = await run(t.command, t.cwd, envOf(t.env), timeoutS);
  const skipped = t.skip.some((re) => re.test(r.output));
  results.set(t.name, { passed: !r.timedOut && (r.code === 0 || skipped), output: r.timedOut ? `${r.output}\n*** timed out after ${timeoutS} s` : r.output });
}

// The cases a GoogleTest XML report names as passed (or skipped).
function passedIn(xmlPath) {
  if (!existsSync(xmlPath)) return new Set();
  const xml = readFileSync(xmlPath, 'utf8');
  const passed = new Set();
  for (const m of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const attr = (n) => m[1].match(new RegExp(`\\s${n}="([^"]*)"`))?.[1];
    if (attr('result') === 'suppressed') continue;
    if (m[3] !== undefined && /<failure\b/.test(m[3])) continue;
    const name = `${attr('classname')}.${attr('name')}`.replaceAll('&quot;', '"').replaceAll('&amp;', '&');
    passed.add(name);
  }
  return passed;
}

let xmlCount = 0;
async function runBatch(b) {
  const xml = path.join(scratch, `batch-${++xmlCount}.xml`);
  const filter = `--gtest_filter=${b.cases.map((c) => c.name).join(':')}`;
  const r = await run([b.rest[0], filter, `--gtest_output=xml:${xml}`, ...b.rest.slice(1)], b.cwd, envOf(b.env), batchLimitS);
  const passed = r.timedOut ? new Set() : passedIn(xml);
  const again = [];
  for (const c of b.cases) {
    if (passed.has(c.name)) results.set(c.test.name, { passed: true, output: '' });
    else again.push(c.test);
  }
  // Unfinished or failed cases are judged again alone, as ctest runs them.
  if (again.length) console.log(`${path.basename(b.rest[0])}: ${again.length} of ${b.cases.length} cases did not pass in one process${r.timedOut ? ' (timed out)' : ''}; running them alone`);
  for (const t of again) await runSingle(t);
}

// Longest batches first, so that the last to finish is short.
const work = [...[...batches.values()].sort((a, b) => b.cases.length - a.cases.length).map((b) => () => runBatch(b)),
  ...singles.map((t) => () => runSingle(t))];
let next = 0;
await Promise.all(Array.from({ length: Math.min(jobs, work.length) }, async () => {
  while (next < work.length) await work[next++]();
}));

const failed = tests.filter((t) => !results.get(t.name)?.passed);
for (const t of failed) {
  console.log(`\n*** Failed: ${t.name}\n${results.get(t.name)?.output ?? '(did not run)'}`);
}
if (failed.length) console.log(`\nThe following tests FAILED:\n${failed.map((t) => `\t${t.name}`).join('\n')}`);
const total = tests.length;
if (total === 0) console.log('No tests were found!!!');
else console.log(`\n${batches.size} executables in one process each, ${singles.length} other tests\n${Math.floor((100 * (total - failed.length)) / total)}% tests passed, ${failed.length} tests failed out of ${total}`);
process.exit(failed.length ? 8 : 0);
