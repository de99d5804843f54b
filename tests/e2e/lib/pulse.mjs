// A private PulseAudio server for test files that change the server's defaults (the default source),
// so that a file running at the same time on the shared server never records the other's source.
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';

import { childExited, endChild, waitFor } from './app.mjs';

const execFileAsync = promisify(execFile);

// Starts PulseAudio with a null sink "framewell_null" as its default sink, listening on a socket of
// its own; `modules` (module lines such as 'module-sine-source source_name=x') load first, so their
// sources come before the sink's monitor in every device list. Answers {server, stop()}; `server`
// is a PULSE_SERVER value.
export async function startPulse({ modules = [] } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'fw-pulse-'));
  const socket = path.join(dir, 'native');
  const server = `unix:${socket}`;
  // Off the session bus, whose PulseAudio name the shared server holds.
  const daemonEnv = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_SERVER: server };
  daemonEnv.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(dir, 'no-bus')}`;
  delete daemonEnv.DISPLAY;
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--use-pid-file=no',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`, ...modules.map((m) => `--load=${m}`),
    '--load=module-null-sink sink_name=framewell_null rate=48000'], {
    stdio: ['ignore', 'ignore', 'pipe'], env: daemonEnv,
  });
  let log = '';
  child.stderr.setEncoding('utf8').on('data', (chunk) => (log = (log + chunk).slice(-2000)));
  const exited = childExited(child);
  const env = { ...process.env, PULSE_SERVER: server };
  const ended = () => child.exitCode !== null || child.signalCode !== null;
  await waitFor(async () => ended() || (await execFileAsync('pactl', ['info'], { env }).then(() => true, () => false)),
    { what: 'a private PulseAudio server' });
  if (ended()) throw new Error(`the private PulseAudio server ended at start: ${log}`);
  await execFileAsync('pactl', ['set-default-sink', 'framewell_null'], { env });
  return {
    server,
    async stop() {
      await endChild(child, exited);
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// A private server for the whole test file: started before its tests, made the PULSE_SERVER of
// everything the file starts (pactl and the application alike), and stopped after them.
export function useOwnPulse(options) {
  let pulse;
  before(async () => {
    pulse = await startPulse(options);
    process.env.PULSE_SERVER = pulse.server;
  });
  after(async () => {
    await pulse?.stop();
  });
  return () => pulse;
}
