// Permission answers of the real executable from a real page, in the rig session (Xvfb, D-Bus,
// PulseAudio, no cameras) and with each permission refused through FRAMEWELL_DENY_PERMISSIONS.
import assert from 'node:assert/strict';
import { mkdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';

// What the rig grants: everything but the camera, which has no capture node to open.
const GRANTED = {
  check_permission: true,
  request_permission: true,
  check_camera_permission: false,
  request_camera_permission: false,
  check_microphone_permission: true,
  request_microphone_permission: true,
  check_platform_support: true,
  agent_permission_status: {
    accessibility: true,
    clickStatus: 'input-monitoring-granted',
    clicksRecordable: true,
    inputMonitoring: true,
    inputMonitoringRestartsApp: true,
  },
  start_mic_level_monitor: null,
};

const MIC_REFUSED = { error: 'Microphone permission is not granted' };
const INPUT_MONITORING_REFUSED = {
  ...GRANTED.agent_permission_status,
  clickStatus: 'input-monitoring-permission-required',
  clicksRecordable: false,
  inputMonitoring: false,
};

// FRAMEWELL_DENY_PERMISSIONS value → the answers that differ from GRANTED.
const CASES = [
  [undefined, {}],
  ['screen-recording', { check_permission: false, request_permission: false }],
  ['camera', {}],
  ['microphone', {
    check_microphone_permission: false, request_microphone_permission: false, start_mic_level_monitor: MIC_REFUSED,
  }],
  ['accessibility', { agent_permission_status: { ...GRANTED.agent_permission_status, accessibility: false } }],
  ['input-monitoring', { agent_permission_status: INPUT_MONITORING_REFUSED }],
  [' camera , microphone,accessibility ,input-monitoring,screen-recording', {
    check_permission: false,
    request_permission: false,
    check_microphone_permission: false,
    request_microphone_permission: false,
    start_mic_level_monitor: MIC_REFUSED,
    agent_permission_status: { ...INPUT_MONITORING_REFUSED, accessibility: false },
  }],
];

// Starts an instance with `env` and, first on its search path, a program "open" that leaves a mark
// when started; runs `body(home, app, openMark)` and always stops the instance.
async function withApp(env, body) {
  const home = await makeTempHome();
  const bin = path.join(home.root, 'bin');
  const openMark = path.join(home.root, 'open-was-started');
  await mkdir(bin);
  await writeFile(path.join(bin, 'open'), `#!/bin/sh\necho "$@" >> '${openMark}'\n`, { mode: 0o755 });
  const app = startApp(home, { env: { ...env, PATH: `${bin}:${process.env.PATH}` } });
  try {
    await waitForDoor(home, app);
    await body(home, app, openMark);
  } finally {
    await stopApp(app);
    await home.cleanup();
  }
}

// The agent status keys arrive in sorted order; settings panes are looked up by exact name and no
// program is started for them.
async function checkKeyOrderAndPanes(home, app, openMark) {
  const status = await invoke(home, app, 'agent_permission_status');
  assert.equal(status.stdout.trim(),
    '{"accessibility":true,"clickStatus":"input-monitoring-granted","clicksRecordable":true,' +
    '"inputMonitoring":true,"inputMonitoringRestartsApp":true}');
  const panes = [
    ['camera', 0, null],
    ['microphone', 0, null],
    ['accessibility', 0, null],
    ['screen-recording', 0, null],
    ['input-monitoring', 0, null],
    ['Camera', 1, { error: 'Unknown permission pane: Camera' }],
    ['', 1, { error: 'Unknown permission pane: ' }],
  ];
  for (const [pane, code, value] of panes) {
    const answer = await invoke(home, app, 'open_permission_settings', JSON.stringify({ pane }));
    assert.deepEqual([answer.code, answer.value], [code, value], pane);
  }
  await assert.rejects(stat(openMark), { code: 'ENOENT' }, 'no "open" program was started');
}

describe('permission answers', () => {
  for (const [deny, differences] of CASES) {
    it(`answers ${deny === undefined ? 'the granted values' : `with ${JSON.stringify(deny)} refused`}`, async () => {
      const env = deny === undefined ? {} : { FRAMEWELL_DENY_PERMISSIONS: deny };
      await withApp(env, async (home, app, openMark) => {
        const expected = { ...GRANTED, ...differences };
        const answers = {};
        const unanswered = [];
        for (const command of Object.keys(expected)) {
          const answer = await invoke(home, app, command, '{}');
          answers[command] = answer.value;
          if (answer.code === 2 || answer.code === -1) unanswered.push(`${command}: ${answer.stderr.trim()}`);
        }
        await invoke(home, app, 'stop_mic_level_monitor');
        assert.equal(app.exit, null, `the instance ended during the calls; its stderr ends:\n${app.stderr.slice(-4000)}`);
        assert.deepEqual(unanswered, [], 'every call reached the page');
        assert.deepEqual(answers, expected);
        if (deny === undefined) await checkKeyOrderAndPanes(home, app, openMark);
        // The three lines in this order; other threads' lines may come between them.
        const allowed = expected.check_permission;
        const lines = [
          `Screen capture permission (CGPreflight): ${allowed}\n`,
          'Requesting screen capture permission (preflight → request → display-stream fallback)…\n',
          `Permission granted: ${allowed}\n`,
        ];
        await waitFor(() => {
          let at = 0;
          for (const line of lines) {
            at = app.stdout.indexOf(line, at);
            if (at < 0) return false;
            at += line.length;
          }
          return true;
        }, { what: `the permission lines in order on stdout: ${lines.join('')}` });
      });
    });
  }
});
