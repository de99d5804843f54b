// Helpers for end-to-end tests: start the real executable in a private home, wait for conditions with
// bounded time-outs, and stop it again.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = fileURLToPath(new URL('../../..', import.meta.url));
export const framewellBin = process.env.FRAMEWELL_BIN ?? path.join(repoRoot, 'build', 'framewell');

// A fresh home folder with its own XDG folders. `env` holds the variables that point into it;
// `logPath` is where the native log lands. Remove it with `cleanup()`.
export async function makeTempHome() {
  const root = await mkdtemp(path.join(process.env.FRAMEWELL_RIG_DIR ?? tmpdir(), 'fw-e2e-'));
  const home = path.join(root, 'home');
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
  };
  for (const dir of [home, ...Object.values(env).slice(1)]) await mkdir(dir, { recursive: true });
  return {
    root,
    home,
    env,
    logDir: path.join(env.XDG_STATE_HOME, 'Framewell'),
    logPath: path.join(env.XDG_STATE_HOME, 'Framewell', 'framewell-native.log'),
    // A web process that outlives the app for a moment may still write its shader cache: retry.
    cleanup: () => rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

// Records onboarding as complete in the temp home, so that start-up shows the ready widget and keeps
// main above instead of opening the welcome window.
export async function markOnboarded(tempHome) {
  const folder = path.join(tempHome.env.XDG_DATA_HOME, 'app.framewell');
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'onboarding.json'), '{"complete":true,"acceptedAt":1765000000}\n');
}

// Polls `condition` (sync or async; a truthy answer ends the wait and is returned) every
// `intervalMs` until `timeoutMs` has passed, then fails naming `what`.
export async function waitFor(condition, { timeoutMs = 20000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// The text of a file, or '' while it does not exist.
export async function readText(file) {
  try {
    return await readFile(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return '';
    throw error;
  }
}

// Waits until the file's text matches `pattern` (RegExp or string); answers the match.
export function waitForFileText(file, pattern, options = {}) {
  return waitFor(async () => matchOf(await readText(file), pattern), { what: `${pattern} in ${file}`, ...options });
}

function matchOf(text, pattern) {
  if (typeof pattern === 'string') return text.includes(pattern) ? [pattern] : null;
  return text.match(pattern);
}

// Starts the executable with the temp home's variables on top of this process's environment.
// Video exports render in one window unless the environment or `env` sets FRAMEWELL_RENDER_WORKERS
// (a test's windows must not depend on the machine's cores and free memory; "auto": the machine's).
// The answer collects stdout and stderr as text and knows how the process ended.
export function startApp(tempHome, { args = [], env = {} } = {}) {
  const child = spawn(framewellBin, args, {
    env: { FRAMEWELL_RENDER_WORKERS: '1', ...process.env, ...tempHome.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const app = {
    child,
    stdout: '',
    stderr: '',
    exit: null, // { code, signal } once ended
  };
  child.stdout.setEncoding('utf8').on('data', (chunk) => (app.stdout += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk) => (app.stderr += chunk));
  // Ended once its output is closed; a descendant that kept the pipes open gets a short grace after
  // the process itself ended, so it cannot hold a test.
  app.exited = new Promise((resolve, reject) => {
    const ended = (code, signal) => {
      if (app.exit) return;
      app.exit = { code, signal };
      resolve(app.exit);
    };
    child.on('error', reject);
    child.on('close', ended);
    child.on('exit', (code, signal) => {
      setTimeout(() => {
        child.stdout.destroy();
        child.stderr.destroy();
        ended(code, signal);
      }, 3000).unref();
    });
  });
  app.running = () => app.exit === null;
  // Waits until the collected stream ('stdout' or 'stderr') matches `pattern`; answers the match.
  app.waitForOutput = (stream, pattern, options = {}) =>
    waitFor(() => matchOf(app[stream], pattern), { what: `${pattern} on ${stream}`, ...options });
  // Waits for the process to end by itself within the time-out; answers { code, signal }.
  app.waitForExit = ({ timeoutMs = 20000 } = {}) =>
    Promise.race([
      app.exited,
      new Promise((_, reject) => {
        const timer = setTimeout(() => reject(new Error(`process still running after ${timeoutMs} ms`)), timeoutMs);
        app.exited.finally(() => clearTimeout(timer));
      }),
    ]);
  return app;
}

// Ends a child process: `signal` first, SIGKILL after `timeoutMs`; answers what `exited` answers.
export async function endChild(child, exited, { signal = 'SIGTERM', timeoutMs = 5000 } = {}) {
  if (child.exitCode === null && child.signalCode === null) child.kill(signal);
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  try {
    return await exited;
  } finally {
    clearTimeout(timer);
  }
}

// A promise of a helper process's end that a descendant holding its pipes cannot delay for long.
export function childExited(child) {
  return new Promise((resolve) => {
    child.on('close', resolve);
    child.on('exit', (code) => setTimeout(() => resolve(code), 3000).unref());
  });
}

// Ends the application: `signal` first, SIGKILL after `timeoutMs`; always reaps it. Answers { code, signal }.
export async function stopApp(app, options = {}) {
  if (app.exit) return app.exit;
  return endChild(app.child, app.exited, options);
}

// The "Native stdout/stderr log: <path>" announcement of a started instance.
export const LOG_ANNOUNCEMENT = /^\[[^\]]+\] \[core\] \[info\] Native stdout\/stderr log: (.+)$/m;
