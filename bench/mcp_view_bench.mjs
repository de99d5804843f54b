// What the MCP `view` costs beside the bridge call under it, on one live instance with 20 GTK 3
// windows of accessible controls on screen: the median of N runs (default 20) of
// - `view` as the server runs it (enumeration with controls, the merge, minting refs),
// - one bare "agent-ui-view" without controls through the same bridge client,
// and the ratio view / bare; beside them "agent-ui-view" with controls, the application's own walk
// of the windows' accessible controls, which is most of what `view` waits for.
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/mcp_view_bench.mjs [runs]
import { createBridgeClient } from '../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../scripts/mcp/bridge-settings.mjs';
import { createSnapshotRegistry, viewTool } from '../scripts/mcp/window-view.mjs';
import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from '../tests/e2e/lib/app.mjs';
import { findInstance } from '../tests/e2e/lib/bridge.mjs';
import { gtkControls } from '../tests/e2e/lib/gtk_controls.mjs';

const runs = Number(process.argv[2] ?? 20);
const WINDOWS = 20;

const median = (samples) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];

async function timed(run) {
  const started = process.hrtime.bigint();
  await run();
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const home = await makeTempHome();
await markOnboarded(home);
const app = startApp(home);
const windows = [];
try {
  await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
  for (let i = 0; i < WINDOWS; i += 1) windows.push(await gtkControls());
  const client = createBridgeClient(readBridgeSettings(home.env));
  const registry = createSnapshotRegistry();
  const listed = await waitFor(async () => {
    const found = (await viewTool({}, client, registry)).targets.filter((t) => t.window.title === 'Controls');
    return found.length === WINDOWS && found.some((t) => t.controls.length > 0) && found;
  }, { what: `${WINDOWS} windows listed`, timeoutMs: 60000 });
  // The application's control walk has a time budget per view: the count says how far it got.
  console.log(`windows listed with controls: ${listed.filter((t) => t.controls.length > 0).length} of ${WINDOWS}`);

  const bare = () => client.bridgeCall('agent-ui-view', { windows: [], controls: false, includeOffscreen: false });
  const walk = () => client.bridgeCall('agent-ui-view', { windows: [], controls: true, includeOffscreen: false });
  const view = () => viewTool({}, client, registry);
  const samples = { view: [], bare: [], walk: [] };
  for (let i = 0; i < 3; i += 1) {
    await view();
    await bare();
  }
  // Interleaved, so that the machine's load weighs on both alike.
  for (let i = 0; i < runs; i += 1) {
    samples.view.push(await timed(view));
    samples.bare.push(await timed(bare));
    samples.walk.push(await timed(walk));
  }
  const v = median(samples.view);
  const b = median(samples.bare);
  console.log(`view with controls over ${WINDOWS} windows: median ${v.toFixed(1)} ms`);
  console.log(`bare agent-ui-view: median ${b.toFixed(1)} ms`);
  console.log(`agent-ui-view with controls: median ${median(samples.walk).toFixed(1)} ms`);
  console.log(`figure mcp_view_${WINDOWS}_windows view=${v.toFixed(1)} bare=${b.toFixed(1)} ratio=${(v / b).toFixed(2)}`);
} finally {
  for (const w of windows) await w.stop();
  await stopApp(app);
  await home.cleanup();
}
