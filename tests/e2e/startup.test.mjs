// Start-up of the real executable: the native log, the standard-stream tee, the start-up size limit
// of the log and the exit status of a failed context.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdir, stat, writeFile } from 'node:fs/promises';
import { describe, it, afterEach } from 'node:test';

import { LOG_ANNOUNCEMENT, makeTempHome, readText, startApp, stopApp, waitForFileText } from './lib/app.mjs';

const LOG_LIMIT = 8_388_608;

describe('start-up', () => {
  const cleanups = [];
  afterEach(async () => {
    while (cleanups.length) await cleanups.pop()();
  });

  async function launch(options) {
    const home = await makeTempHome();
    cleanups.push(home.cleanup);
    const app = startApp(home, options);
    cleanups.push(() => stopApp(app));
    return { home, app };
  }

  it('announces its native log and tees what it prints into it while running', async () => {
    const echo = `echo ${randomUUID()}`;
    const { home, app } = await launch({ env: { FRAMEWELL_TEST_ECHO: echo } });

    const [, announced] = await waitForFileText(home.logPath, LOG_ANNOUNCEMENT);
    assert.equal(announced, home.logPath);

    await app.waitForOutput('stdout', `${echo}\n`);
    await waitForFileText(home.logPath, `\n${echo}\n`);
    assert.ok(app.running(), 'the instance keeps running after start-up');
    // The tray's display list announces the displays ("Display <id>: …") on standard output too, and
    // the first web view the paint path it chose.
    assert.equal(app.stdout.replace(/^(Display \d+: |\[paint-path\] ).*\n/gm, ''), `${echo}\n`);
  });

  // A log of exactly the limit stays; one byte more is deleted before the new session starts.
  for (const [size, kept] of [
    [LOG_LIMIT, true],
    [LOG_LIMIT + 1, false],
  ]) {
    it(`${kept ? 'keeps' : 'deletes'} a log of ${size} bytes at start-up`, async () => {
      const home = await makeTempHome();
      cleanups.push(home.cleanup);
      await mkdir(home.logDir, { recursive: true });
      // Whole lines of an earlier session, `size` bytes in all.
      const old = Buffer.alloc(size, 'x');
      old.write('OLD-SESSION\n');
      old[size - 1] = 0x0a;
      await writeFile(home.logPath, old);

      const app = startApp(home);
      cleanups.push(() => stopApp(app));
      await waitForFileText(home.logPath, LOG_ANNOUNCEMENT);

      const text = await readText(home.logPath);
      assert.equal(text.startsWith('OLD-SESSION\n'), kept);
      const { size: now } = await stat(home.logPath);
      if (kept) assert.ok(now > size, `grew from ${size} to ${now}`);
      else assert.ok(now < 4096, `started afresh (${now} bytes)`);
    });
  }

  it('exits with status 101 when the generated context fails', async () => {
    const { home, app } = await launch({ env: { FRAMEWELL_TEST_FAIL_CONTEXT: '1' } });
    const exit = await app.waitForExit();
    assert.deepEqual(exit, { code: 101, signal: null });
    assert.match(app.stderr, /generated application context failed during its creation\n$/);
    const log = await readText(home.logPath);
    assert.match(log, /\] \[core\] \[panic\] panicked at [^\n]+:\d+:\d+:\ncontext generation failed/);
    // Everything the process printed before exiting reached the log too.
    assert.ok(log.includes(app.stderr), 'stderr is in the log');
  });
});
