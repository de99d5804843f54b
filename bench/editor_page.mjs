// An editor page of the running executable for page benchmarks: a temporary HOME, the app, the
// bundle granted, an editor opened on `payload`, and calls into it.
import { makeTempHome, markOnboarded, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { invoke, pageCall, waitForDoor } from '../tests/e2e/lib/page_call.mjs';

// Runs `body({ call, evalIn, label, home, where })` with an editor titled `title` open on the payload
// that `prepare(home)` answers with its bundle (`where` = {bundle, payload, …}), then stops the app
// and removes the HOME.
export async function withBenchEditor({ prepare, title }, body) {
  const home = await makeTempHome();
  let app;
  try {
    await markOnboarded(home);
    const where = await prepare(home);
    app = startApp(home);
    await waitForDoor(home, app);
    const call = async (command, args) => {
      const answer = await invoke(home, app, command, JSON.stringify(args));
      if (answer.code !== 0) throw new Error(`${command}: ${answer.stdout}${answer.stderr}`);
      return answer.value;
    };
    await call('allow_asset_access_for_path', { path: where.bundle });
    const label = await call('open_editor_window', { payload: where.payload, title });
    const evalIn = async (script) => {
      const answer = await pageCall(home, app, ['--window', label, '--eval', script]);
      if (answer.code !== 0) throw new Error(`page call: ${answer.stdout}${answer.stderr}`);
      return answer.value;
    };
    return await body({ call, evalIn, label, home, where });
  } finally {
    if (app) await stopApp(app);
    await home.cleanup();
  }
}
