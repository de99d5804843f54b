// Start-up clean-up of stale web-view data stores in the real executable: deferred while another
// registered instance is alive (a `sleep` process stands in), done at the next launch after it ended.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { childExited, endChild, makeTempHome, startApp, stopApp } from './lib/app.mjs';

describe('stale data-store clean-up', () => {
  let home;
  let sleeper;
  let sleeperExited;
  const store = '0b6e2f8c-4c1d-4f57-9a51-8f0b7d1b2c3d';
  before(async () => {
    home = await makeTempHome();
    const stores = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'webkit-stores');
    await mkdir(path.join(stores, store, 'LocalStorage'), { recursive: true });
    await writeFile(path.join(stores, store, 'LocalStorage', 'data'), 'x');
    sleeper = spawn('sleep', ['600'], { stdio: 'ignore' });
    sleeperExited = childExited(sleeper);
    const instances = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'agent-bridge', 'instances');
    await mkdir(path.join(instances, `${sleeper.pid}-1700000000000`), { recursive: true });
    await mkdir(path.join(instances, 'abc-1'), { recursive: true });
  });
  after(async () => {
    await endChild(sleeper, sleeperExited);
    await home.cleanup();
  });

  const storePath = () => path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'webkit-stores', store);

  it('defers while another instance lives, then removes the store', async () => {
    let app = startApp(home, { args: ['--framewell-background-agent'] });
    try {
      await app.waitForOutput('stderr',
        `[editor-lifecycle] deferred stale data-store cleanup; Framewell process ${sleeper.pid} is still live\n`,
        { timeoutMs: 30000 });
      assert.ok(await stat(storePath()));
    } finally {
      await stopApp(app);
    }
    await endChild(sleeper, sleeperExited);
    app = startApp(home, { args: ['--framewell-background-agent'] });
    try {
      await app.waitForOutput('stderr', '[editor-lifecycle] removed 1/1 legacy persistent WebKit data stores\n',
        { timeoutMs: 30000 });
      await assert.rejects(stat(storePath()), { code: 'ENOENT' });
    } finally {
      await stopApp(app);
    }
  });
});
