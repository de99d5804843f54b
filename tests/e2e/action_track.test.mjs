// build/framewell-action-track on the fixture track and windows and on generated large tracks: the
// reader's texts, the canonical JSON, compilation with its hash and schedule, the 1000-action and
// 2 MiB limits, and a document nested past the reader's bound.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { repoRoot } from './lib/app.mjs';

const tool = path.join(repoRoot, 'build', 'framewell-action-track');
const fixtures = path.join(repoRoot, 'tests', 'e2e', 'fixtures', 'action_track');
const windows = path.join(fixtures, 'windows.json');

// Runs the tool with `input` on standard input (at most a minute); answers its exit code and output.
function track(args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(tool, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout: Buffer.concat(out).toString(), stderr: Buffer.concat(err).toString() });
    });
    child.stdin.end(typeof input === 'string' ? input : JSON.stringify(input));
  });
}

const demoCanonical =
  '{"schemaVersion":"framewell.external-actions/v1","id":"demo","durationMs":1000,"failurePolicy":"stop",' +
  '"pointerControl":"background","allowPointerTakeover":false,"targets":[{"id":"t1","windowId":4194311,' +
  '"expectedOwnerPid":null,"expectedAppName":"FwFixture","expectedTitleContains":null}],"actions":[{"type":"click",' +
  '"id":"c1","atMs":100,"targetId":"t1","pointerGestureId":"g1","point":{"x":0.5,"y":0.25},"method":"accessibility",' +
  '"accessibilityAction":null,"clickCount":1,"holdMs":90,"selectInteractionId":null,"selectPhase":null,' +
  '"optionLabel":null},{"type":"key","id":"k1","atMs":300,"targetId":"t1","keyCode":0,"modifiers":["command","shift"],' +
  '"holdMs":55}]}';

const demoCompiled =
  '{"trackHash":"sha256-958970f448a5dba6e352035c9ca39e1c9d4153975a2590e58bf384d277a4bbe5",' +
  '"resolvedTargets":[{"id":"t1","windowId":4194311,"ownerPid":1234,"appName":"FwFixture","title":"Fixture \\"Alpha\\"",' +
  '"bounds":{"x":-1440.0,"y":0.0,"width":400.0,"height":300.0}}],' +
  '"schedule":[{"id":"c1","atMs":100,"targetId":"t1","screenPoint":{"x":-1240.0,"y":75.0}},' +
  '{"id":"k1","atMs":300,"targetId":"t1","screenPoint":null}]}';

// A track on the fixture window "t1" with the given actions, lasting the longest allowed time.
function trackWith(actions) {
  return {
    schemaVersion: 'framewell.external-actions/v1',
    id: 'large',
    durationMs: 1200000,
    targets: [{ id: 't1', windowId: 4194311 }],
    actions,
  };
}

// An accessibility action name of exactly `bytes` UTF-8 bytes (1..900) within 240 characters.
function nameOfBytes(bytes) {
  return '\u{1F600}'.repeat(Math.floor(bytes / 4)) + 'a'.repeat(bytes % 4);
}

// 37 typeText actions of 4000 control characters (six bytes each when written) one after another,
// then 963 zero-length accessibility clicks whose action names carry `nameBytes[i]` bytes.
function thousandActions(nameBytes) {
  const actions = [];
  for (let i = 0; i < 37; i++) {
    actions.push({ type: 'typeText', id: `t${i}`, atMs: i * 32000, targetId: 't1', text: '\u0001'.repeat(4000), intervalMs: 8 });
  }
  for (let i = 0; i < 963; i++) {
    actions.push({
      type: 'click', id: `c${String(i).padStart(127, '0')}`, atMs: 1190000, targetId: 't1',
      pointerGestureId: 'g'.repeat(128), point: { x: 0.5, y: 0.5 }, accessibilityAction: nameOfBytes(nameBytes[i]),
    });
  }
  return trackWith(actions);
}

async function canonicalLength(document) {
  const written = await track(['json'], document);
  assert.equal(written.code, 0, written.stdout);
  return Buffer.byteLength(written.stdout) - 1;
}

describe('framewell-action-track', () => {
  it('reads each record kind and answers the reader\'s texts', async () => {
    const demo = JSON.parse(await readFile(path.join(fixtures, 'demo.json'), 'utf8'));
    const cases = [
      ['track', demo, 'ok'],
      ['action', demo.actions[0], 'ok'],
      ['preflight', { track: demo }, 'ok'],
      ['start', { startEpochMs: 1, expectedTrackHash: 'h', track: demo }, 'ok'],
      ['job', ['job-1'], 'ok'],
      ['track', 5, 'invalid type: integer `5`, expected struct ExternalActionTrack'],
      ['track', [1, 2, 3], 'invalid type: integer `1`, expected a string'],
      ['track', ['v', 'i', 5], 'invalid length 6, expected struct ExternalActionTrack with 8 elements'],
      ['action', { type: 'Click' }, 'unknown variant `Click`, expected one of `focus`, `click`, `drag`, `typeText`, `key`, `scroll`'],
      ['action', { type: 5 }, 'invalid type: integer `5`, expected variant identifier'],
      ['action', ['focus', 'f', 0, 't1', [0, 1], 9], 'invalid length 5, expected 4 elements in sequence'],
      ['action', { ...demo.actions[0], holdMs: 90.5 }, 'invalid type: floating point `90.5`, expected u64'],
      ['action', { ...demo.actions[0], point: { x: 1, y: 2, z: 3 } }, 'unknown field `z`, expected `x` or `y`'],
      ['start', { track: demo }, 'missing field `startEpochMs`'],
      ['job', {}, 'missing field `jobId`'],
    ];
    for (const [kind, input, answer] of cases) {
      const done = await track(['read', kind], input);
      assert.equal(done.stdout, `${answer}\n`, `${kind} ${JSON.stringify(input)}`);
      assert.equal(done.code, answer === 'ok' ? 0 : 1, `${kind} ${JSON.stringify(input)}`);
    }
  });

  it('writes the canonical JSON of a track', async () => {
    const done = await track(['json'], await readFile(path.join(fixtures, 'demo.json'), 'utf8'));
    assert.equal(done.code, 0, done.stdout);
    assert.equal(done.stdout, `${demoCanonical}\n`);
  });

  it('compiles the fixture track to its golden hash, resolved window and schedule', async () => {
    const demo = await readFile(path.join(fixtures, 'demo.json'), 'utf8');
    const done = await track(['compile', windows], demo);
    assert.equal(done.code, 0, done.stdout);
    assert.equal(done.stdout, `${demoCompiled}\n`);

    const untrusted = await track(['compile', '--untrusted', windows], demo);
    assert.equal(untrusted.code, 1);
    assert.equal(
      untrusted.stdout,
      'Accessibility permission is required for external action choreography; Framewell will not request it or ' +
        'open System Settings during an unattended take\n',
    );
    const gone = JSON.parse(demo);
    gone.targets[0].windowId = 7;
    const refused = await track(['compile', windows], gone);
    assert.equal(refused.code, 1);
    assert.equal(refused.stdout, 'target t1 windowId 7 is no longer visible; enumerate sources and recompile\n');
  });

  it('compiles a 1000-action track and refuses a 1001st action', async () => {
    const focus = (i) => ({ type: 'focus', id: `f${i}`, atMs: i, targetId: 't1', point: [0.25, 0.5] });
    const thousand = trackWith(Array.from({ length: 1000 }, (_, i) => focus(i)));
    const done = await track(['compile', windows], thousand);
    assert.equal(done.code, 0, done.stdout);
    const compiled = JSON.parse(done.stdout);
    assert.equal(compiled.schedule.length, 1000);
    assert.deepEqual(compiled.schedule[999], { id: 'f999', atMs: 999, targetId: 't1', screenPoint: { x: -1340, y: 150 } });

    thousand.actions.push(focus(1000));
    const refused = await track(['compile', windows], thousand);
    assert.equal(refused.code, 1);
    assert.equal(refused.stdout, 'actions must contain 1..1000 items\n');
  });

  it('compiles a track of exactly 2 MiB of canonical JSON and refuses one byte more', async () => {
    const LIMIT = 2097152;
    const names = new Array(963).fill(1);
    let missing = LIMIT - (await canonicalLength(thousandActions(names)));
    assert.ok(missing > 0 && missing <= 963 * 899, `room for ${missing} bytes`);
    for (let i = 0; i < names.length && missing > 0; i++) {
      const added = Math.min(missing, 899);
      names[i] += added;
      missing -= added;
    }
    const atLimit = thousandActions(names);
    assert.equal(await canonicalLength(atLimit), LIMIT);
    const done = await track(['compile', windows], atLimit);
    assert.equal(done.code, 0, done.stdout.slice(0, 300));
    const compiled = JSON.parse(done.stdout);
    assert.match(compiled.trackHash, /^sha256-[0-9a-f]{64}$/);
    assert.equal(compiled.schedule.length, 1000);

    const last = names.findIndex((bytes) => bytes < 900);
    names[last] += 1;
    const over = thousandActions(names);
    assert.equal(await canonicalLength(over), LIMIT + 1);
    const refused = await track(['compile', windows], over);
    assert.equal(refused.code, 1);
    assert.equal(refused.stdout, 'external action track exceeds the 2 MiB safety limit\n');
  });

  it('answers the JSON reader\'s text for a document nested past the bound and for no JSON at all', async () => {
    const nested = `{"schemaVersion": ${'['.repeat(600)}${']'.repeat(600)}}`;
    for (const args of [['read', 'track'], ['json'], ['compile', windows]]) {
      const done = await track(args, nested);
      assert.equal(done.code, 1, args.join(' '));
      assert.match(done.stdout, /^recursion limit exceeded: nesting deeper than 512 levels/, args.join(' '));
    }
    const broken = await track(['read', 'track'], '{"id": ');
    assert.equal(broken.code, 1);
    assert.match(broken.stdout, /^syntax error while parsing value/);
    const usage = await track(['read', 'everything'], '{}');
    assert.equal(usage.code, 2);
  });
});
