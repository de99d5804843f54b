// Whether memory comes back after takes: one background-agent instance records N takes (default 20)
// of S seconds (default 60) of the display with system audio and the microphone (a tone on the rig's
// null sink), and the main process's resident size (VmRSS of /proc/<pid>/status) is read before the
// first take, and before and after each take once the stop has answered and the process settled.
// Prints one row per take and the drift from the idle size (goals: within 10 MiB of the idle size
// after each take, within 20 MiB after the last).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/recording_soak_bench.mjs [takes] [seconds]
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { bridgeResult, findInstance } from '../tests/e2e/lib/bridge.mjs';

const takes = Number(process.argv[2] ?? 20);
const seconds = Number(process.argv[3] ?? 60);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function rssMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) / 1024;
}

// The resident size once it has stopped falling (the stop's threads and buffers are let go).
async function settledRss(pid) {
  let last = await rssMiB(pid);
  for (let i = 0; i < 20; i++) {
    await sleep(250);
    const now = await rssMiB(pid);
    if (Math.abs(now - last) < 0.5) return now;
    last = now;
  }
  return last;
}

const home = await makeTempHome();
const app = startApp(home, {
  args: ['--framewell-background-agent'],
  env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') },
});
const tone = spawn('sh', ['-c', 'exec sox -n -r 48000 -c 2 -t raw -e floating-point -b 32 - synth 100000 sine 440 vol 0.3 | pacat --playback --format=float32le --rate=48000 --channels=2'], { stdio: 'ignore' });
try {
  const { folder } = await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
  const pid = app.child.pid;
  await sleep(3000);
  const idle = await settledRss(pid);
  console.log(`idle resident size before the first take: ${idle.toFixed(1)} MiB`);
  console.log('take  before (MiB)  after (MiB)  after - idle (MiB)  stop (ms)');
  let after = idle;
  for (let n = 1; n <= takes; n++) {
    const before = await settledRss(pid);
    await bridgeResult(folder, 'recording-start', { displayIndex: 0, fps: 60, audioSource: 'Both' }, { timeoutMs: 60000 });
    await sleep(seconds * 1000);
    const asked = Date.now();
    await bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: 120000 });
    const stopMs = Date.now() - asked;
    after = await settledRss(pid);
    console.log(`${String(n).padStart(4)}  ${before.toFixed(1).padStart(13)}  ${after.toFixed(1).padStart(11)}  ` +
      `${(after - idle).toFixed(1).padStart(18)}  ${String(stopMs).padStart(9)}`);
  }
  console.log(`after ${takes} takes: ${(after - idle).toFixed(1)} MiB above the idle size`);
} finally {
  tone.kill('SIGTERM');
  await stopApp(app);
  await home.cleanup();
}
