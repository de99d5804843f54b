// The debug bridge of the real executable: request files written into its folder as outside tools
// write them reach the pages' listeners, one of two instances claims an untargeted bench request,
// the pages' results land in the folder byte for byte, and preview clock waits answer a real page.
import assert from 'node:assert/strict';
import { readdir, readFile, rename, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { commandHelpers, pageCall, waitForDoor } from './lib/page_call.mjs';

const bridgeDir = (home) => path.join(home.env.XDG_DATA_HOME, 'Framewell', 'debug-bridge');
const modeOf = async (file) => (await stat(file)).mode & 0o777;

// Written as a script does: a temporary sibling, then a rename over the request file.
async function dropRequest(home, name, document) {
  const folder = bridgeDir(home);
  const temporary = path.join(folder, `.${name}.${process.pid}.tmp.json`);
  await writeFile(temporary, typeof document === 'string' ? document : JSON.stringify(document));
  await rename(temporary, path.join(folder, name));
}

// The payloads that page `window` heard of `event` until `accept(payloads)` holds (bounded).
async function heard(home, app, event, accept, window = 'main') {
  const payloads = [];
  await waitFor(async () => {
    const answer = await pageCall(home, app, ['--window', window, '--events', event]);
    assert.equal(answer.code, 0, answer.stdout + answer.stderr);
    payloads.push(...answer.value);
    return accept(payloads);
  }, { what: `${event} in ${window}`, timeoutMs: 20000, intervalMs: 100 });
  return payloads;
}

const listen = async (home, app, event, window = 'main') =>
  assert.equal((await pageCall(home, app, ['--window', window, '--listen', event])).code, 0);

describe('the debug bridge of one instance', () => {
  let home;
  let app;
  let pid;
  const current = () => ({ home, app });
  const { value, error } = commandHelpers(current);
  before(async () => {
    home = await makeTempHome();
    app = startApp(home);
    await waitForDoor(home, app);
    await app.waitForOutput('stderr', '[sync-calibration-watcher] watching ');
    pid = await value('get_current_app_pid');
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('watches its private folder and prints where', async () => {
    const folder = bridgeDir(home);
    assert.equal(await modeOf(folder), 0o700);
    assert.equal(pid, app.child.pid);
    for (const [tag, file] of [['editor-state-watcher', 'editor-state.json'], ['perf-capture-watcher', 'perf-capture-request.json'],
      ['sync-calibration-watcher', 'sync-calibration-request.json']]) {
      assert.ok(app.stderr.includes(`[${tag}] watching ${JSON.stringify(path.join(folder, file))}\n`), tag);
    }
    assert.ok(app.stderr.includes(`[bench-watcher] watching ${JSON.stringify(path.join(folder, 'bench-request.json'))} ` +
      `(app_pid=${pid}, optional target_app_pid)\n`));
    assert.equal(await value('get_editor_state_dir'), folder);
  });

  it('brings each request file to the pages', async () => {
    const cases = [
      ['editor-state.json', 'editor-state-loaded', '{"z": 1, "a": {"y": [2, 1], "b": null}}', { a: { b: null, y: [2, 1] }, z: 1 }],
      ['perf-capture-request.json', 'perf-capture-request', '[1, "two"]', [1, 'two']],
      ['sync-calibration-request.json', 'sync-calibration-request', '{"offsetMs": 12, "id": "s1"}', { id: 's1', offsetMs: 12 }],
    ];
    for (const [, event] of cases) await listen(home, app, event);
    for (const [file, , text] of cases) await dropRequest(home, file, text);
    for (const [, event, , payload] of cases) {
      const got = await heard(home, app, event, (p) => p.length > 0);
      assert.deepEqual(got[0], payload, event);
      // Keys in ascending order, as the core rebuilt the document.
      if (!Array.isArray(payload)) assert.deepEqual(Object.keys(got[0]), Object.keys(payload).sort(), event);
    }
    // The same calibration document in another layout is not sent again; a changed one is.
    await dropRequest(home, 'sync-calibration-request.json', '{\n  "id": "s1",\n  "offsetMs": 12\n}');
    await dropRequest(home, 'sync-calibration-request.json', '{"id": "s2", "offsetMs": 12}');
    const later = await heard(home, app, 'sync-calibration-request', (p) => p.length > 0);
    assert.deepEqual(later, [{ id: 's2', offsetMs: 12 }]);
    assert.deepEqual(await value('read_sync_calibration_request'), { id: 's2', offsetMs: 12 });
  });

  it('claims an untargeted bench request and tags it for the widget page', async () => {
    await listen(home, app, 'bench-request');
    const request = { mode: 'load', request_id: `r-${Date.now()}`, timestamp: Date.now() * 1e6, project_path: '/p' };
    await dropRequest(home, 'bench-request.json', request);
    const [got] = await heard(home, app, 'bench-request', (p) => p.length > 0);
    assert.deepEqual(got, { ...request, handling_app_pid: pid });
    await app.waitForOutput('stderr', `[bench-watcher] emitting request mode=load request_id=${request.request_id} via notify app_pid=${pid}\n`);
    const claims = (await readdir(bridgeDir(home))).filter((n) => /^\.bench-request-claim-[0-9a-f]{16}$/.test(n));
    assert.equal(claims.length, 1);
    assert.equal(await readFile(path.join(bridgeDir(home), claims[0]), 'utf8'), `${pid}\n`);
    assert.equal(await modeOf(path.join(bridgeDir(home), claims[0])), 0o600);

    // Targeted elsewhere: refused with its line, and nothing reaches the page.
    await dropRequest(home, 'bench-request.json', { mode: 'load', request_id: 'elsewhere', target_app_pid: '1' });
    await app.waitForOutput('stderr', `[bench-watcher] ignoring request mode=load request_id=elsewhere targeted to app_pid=1 (current=${pid})\n`);
    // Targeted here by a numeric string: taken without a claim.
    await dropRequest(home, 'bench-request.json', { mode: 'load', request_id: 'here', target_app_pid: ` ${pid} ` });
    const [here] = await heard(home, app, 'bench-request', (p) => p.length > 0);
    assert.equal(here.request_id, 'here');
    assert.equal((await readdir(bridgeDir(home))).filter((n) => n.startsWith('.bench-request-claim-')).length, 1);
  });

  it('delivers a request for an editor once the editor is ready, and benches it', async () => {
    const label = await value('open_editor_window', { payload: {}, title: 'Bench Target' });
    try {
      await listen(home, app, 'bench-request', label);
      const request = { mode: 'playback', request_id: `e-${Date.now()}`, target_editor_id: label };
      await dropRequest(home, 'bench-request.json', request);
      await app.waitForOutput('stderr', `emitting request mode=playback request_id=${request.request_id} `);
      // Ready once its page marks BenchSync ready for its current instance, as the page's listener does.
      const token = await value('get_editor_teardown_token', { windowLabel: label });
      const got = [];
      await waitFor(async () => {
        got.push(...(await pageCall(home, app, ['--window', label, '--events', 'bench-request'])).value);
        if (got.length) return true;
        await value('mark_editor_bench_request_ready', { windowLabel: label, token }, label);
        return false;
      }, { what: `the request in ${label}`, timeoutMs: 60000, intervalMs: 200 });
      assert.deepEqual(got, [{ ...request, handling_app_pid: pid }]);
      assert.equal((await pageCall(home, app, ['--events', 'bench-request'])).value.length, 0, 'main heard nothing');
      assert.equal(await value('set_editor_bench_presentation', { windowLabel: label, enabled: true }), null);
      assert.equal(await value('set_editor_bench_presentation', { enabled: false }), null);
      assert.equal(await error('set_editor_bench_presentation', { windowLabel: 'editor-99', enabled: true }),
        "no window with label 'editor-99'");
    } finally {
      await value('close_editor_window', { windowLabel: label });
      // The close starts the editor's teardown; later cases count on no editor being open.
      await waitFor(async () => !(await value('plugin:window|get_all_windows')).includes(label),
        { what: `${label} closed`, timeoutMs: 30000 });
    }
  });

  it('writes the pages results byte for byte', async () => {
    const folder = bridgeDir(home);
    const text = '{ "peak": 1.50,\n  "name": "é ✓", "handlingAppPid": PID }'.replace('PID', String(pid));
    assert.equal(await value('write_bench_result', { content: text }), null);
    assert.equal(await readFile(path.join(folder, 'bench-result.json'), 'utf8'), text);
    assert.equal(await readFile(path.join(folder, `bench-result-${pid}.json`), 'utf8'), text);
    assert.equal(await modeOf(path.join(folder, `bench-result-${pid}.json`)), 0o600);
    assert.deepEqual((await readdir(folder)).filter((n) => n.includes('.tmp-')), []);
    assert.equal(await error('write_bench_result', { content: '{"handlingAppPid": 1}' }),
      `bench result handlingAppPid 1 does not match current process ${pid}`);
    assert.equal(await error('write_bench_result', { content: `{"handlingAppPid": "${pid}", "handling_app_pid": ${pid}}` }),
      'bench result is missing handlingAppPid');
    assert.equal(await readFile(path.join(folder, 'bench-result.json'), 'utf8'), text, 'a refused result writes nothing');

    for (const [command, file] of [['write_debug_state', 'debug-state.json'], ['write_perf_capture_result', 'perf-capture-result.json'],
      ['write_sync_calibration_result', 'sync-calibration-result.json'], ['write_sync_calibration_status', 'sync-calibration-status.json']]) {
      const content = `{"from": "${command}",\n "x": 1.0}`;
      assert.equal(await value(command, { content }), null);
      assert.equal(await readFile(path.join(folder, file), 'utf8'), content, command);
      assert.equal(await modeOf(path.join(folder, file)), 0o600, command);
    }
    await rm(path.join(folder, 'bench-status.jsonl'), { force: true });
    for (const content of ['a', 'b']) assert.equal(await value('write_bench_status', { content }), null);
    assert.equal(await readFile(path.join(folder, 'bench-status.jsonl'), 'utf8'), 'a\nb\n');

    const rss = await value('read_process_rss');
    const statm = (await readFile(`/proc/${pid}/statm`, 'utf8')).split(' ');
    assert.ok(rss > 16 * 1024 * 1024 && rss % 4096 === 0, `${rss}`);
    assert.ok(Math.abs(rss - Number(statm[1]) * 4096) < 256 * 1024 * 1024, `${rss} against ${statm[1]} pages`);
  });

  it('wakes a real page at its preview clock deadlines', async () => {
    assert.equal(await error('start_editor_preview_clock', { windowLabel: 'main', fps: 121 }), 'fps must be between 1 and 120');
    assert.equal(await error('start_editor_preview_clock', { windowLabel: 'nowhere', fps: 60 }), "no window with label 'nowhere'");
    const clock = await value('start_editor_preview_clock', { windowLabel: 'main', fps: 60 });
    assert.deepEqual(Object.keys(clock), ['clockId', 'fps', 'mode', 'windowLabel']);
    assert.deepEqual({ ...clock, clockId: 0 }, { clockId: 0, fps: 60, mode: 'one-shot-native-deadline', windowLabel: 'main' });
    // Several waits at once, from the page itself; a stop meanwhile is found at the deadline.
    const script = `const api = window.__FRAMEWELL__;
      const id = ${clock.clockId};
      const soon = Date.now() + 150;
      const waits = [0, 40, 80].map((d) => api.invoke('wait_editor_preview_clock_until',
        { windowLabel: 'main', clockId: id, deadlineEpochMs: soon + d }));
      const answers = await Promise.all(waits);
      // The stop must come after the long wait's own check: a shorter wait on the same clock, sent
      // after it, answers first. A check that still came late is tried again (bounded).
      const ids = [];
      let stopped, lateAnswer, waitedMs;
      for (let attempt = 0; attempt < 3; attempt++) {
        const other = await api.invoke('start_editor_preview_clock', { windowLabel: 'main', fps: 30 });
        ids.push(other.clockId);
        const args = (ahead) => ({ windowLabel: 'main', clockId: other.clockId, deadlineEpochMs: Date.now() + ahead });
        const late = api.invoke('wait_editor_preview_clock_until', args(600)).then(() => 'answered', (e) => String(e));
        await api.invoke('wait_editor_preview_clock_until', args(150));
        const startedStop = Date.now();
        stopped = await api.invoke('stop_editor_preview_clock', { windowLabel: 'main', clockId: other.clockId });
        lateAnswer = await late;
        waitedMs = Date.now() - startedStop;
        if (!lateAnswer.includes('not active')) break;
      }
      return { answers, soon, stopped, lateAnswer, waitedMs, ids };`;
    const answer = await pageCall(home, app, ['--eval', script]);
    assert.equal(answer.code, 0, answer.stdout + answer.stderr);
    const { answers, soon, stopped, lateAnswer, waitedMs, ids } = answer.value;
    assert.deepEqual(ids, ids.map((_, i) => clock.clockId + 1 + i), 'consecutive ids');
    answers.forEach((a, i) => {
      assert.deepEqual(Object.keys(a).sort(), ['clockId', 'deadlineEpochMs', 'fps', 'latenessMs', 'mode', 'windowLabel', 'wokeAtEpochMs']);
      assert.equal(a.deadlineEpochMs, soon + 40 * i);
      assert.ok(a.wokeAtEpochMs >= a.deadlineEpochMs, JSON.stringify(a));
      assert.equal(a.latenessMs, a.wokeAtEpochMs - a.deadlineEpochMs);
      assert.equal(a.fps, 60);
    });
    assert.equal(stopped, true);
    assert.match(lateAnswer, /editor preview clock stopped before its deadline/);
    assert.ok(waitedMs >= 300, `answered after ${waitedMs} ms, not before the deadline`);
    assert.equal(await error('wait_editor_preview_clock_until', { windowLabel: 'main', clockId: clock.clockId, deadlineEpochMs: Date.now() + 31000 }),
      'editor preview clock is not active for this window');
    const third = await value('start_editor_preview_clock', { windowLabel: 'main', fps: 1 });
    assert.equal(await error('wait_editor_preview_clock_until', { windowLabel: 'main', clockId: third.clockId, deadlineEpochMs: Date.now() + 31000 }),
      'editor preview deadline may be at most 30000ms ahead');
    assert.equal(await error('set_editor_bench_presentation', { enabled: true }), 'no editor window open');
  });
});

describe('two instances on one folder', () => {
  let home;
  let first;
  let second;
  before(async () => {
    home = await makeTempHome();
    first = startApp(home);
    await waitForDoor(home, first);
    second = startApp(home, { args: ['--framewell-background-agent'] });
    await waitForDoor(home, second);
    await first.waitForOutput('stderr', '[bench-watcher] watching ');
    await second.waitForOutput('stderr', '[bench-watcher] watching ');
  });
  after(async () => {
    await stopApp(second);
    await stopApp(first);
    await home.cleanup();
  });

  it('lets exactly one of them take an untargeted request', async () => {
    for (const app of [first, second]) await listen(home, app, 'bench-request');
    const request = { mode: 'load', request_id: `shared-${Date.now()}`, timestamp: Date.now() };
    await dropRequest(home, 'bench-request.json', request);
    const emitting = (app) => app.stderr.includes(`emitting request mode=load request_id=${request.request_id} `);
    const claimed = (app) => app.stderr.includes(`ignoring already-claimed untargeted request mode=load request_id=${request.request_id} (app_pid=${app.child.pid})`);
    await waitFor(() => (emitting(first) || emitting(second)) && (claimed(first) || claimed(second)),
      { what: 'one emitting and one already-claimed line', timeoutMs: 20000 });
    assert.notEqual(emitting(first), emitting(second));
    const taker = emitting(first) ? first : second;
    const other = taker === first ? second : first;
    const [got] = await heard(home, taker, 'bench-request', (p) => p.length > 0);
    assert.equal(got.handling_app_pid, taker.child.pid);
    const answer = await pageCall(home, other, ['--events', 'bench-request']);
    assert.deepEqual(answer.value, [], 'the other instance delivers nothing');
  });
});
