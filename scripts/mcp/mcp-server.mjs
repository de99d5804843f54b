// The MCP server: newline-delimited JSON-RPC 2.0 over a pair of streams, the tool gates, progress
// notifications, result wrapping and the orderly shutdowns.
import { ensureRecordingInstance } from "./app-launch.mjs";
import { releaseIdleCaptureDisplays } from "./capture-display-cleanup.mjs";
import { duplicateInstanceWarning } from "./instance-hygiene.mjs";
import { createOwnedRecordings } from "./owned-recordings.mjs";
import { TOOLS, TOOLS_BY_NAME } from "./tools.mjs";
import { createSnapshotRegistry } from "./window-view.mjs";

export const SERVER_NAME = "framewell";
export const SERVER_VERSION = "1.5.0";
export const DEFAULT_PROTOCOL_VERSION = "2024-11-05";
export const PROGRESS_INTERVAL_MS = 2000;

export const MCP_SERVER_INSTRUCTIONS = [
  "Film demos in two calls: recording_prepare({app, allowSystemDisplayPrompt:true}), then compose({snapshotId, beats, output}). Submit the whole sequence once. Framewell handles staging, native input, recording, editable cursor, preview, restoration and delivery.",
  "Use returned refs or screenshot points (origin + pixel coordinates), text and key beats. Use stable keyboard navigation for dialogs. Open the project in the editor by default. Edit only when requested (naturalStyle:true opts into automatic styling). Render only when requested, using output:{mode:\"video\"} for a rendered file and report delivery.videoPath. Include expectedFiles for saved outputs. No source inventory, per-action host calls, separate export or polling is needed.",
  "Coordinate clicks use real input with user approval. Set allowRealInput:true only when the user has already authorized use of their mouse; otherwise the preview asks. Refs use background accessibility. Honor existing authorization; relay missing permissions once. Do not substitute another recorder or a physical display.",
  "Reuse one Framewell instance. A second is only needed to film Framewell itself. If interrupted, stop and preserve state; never automatically retry cancelled steps.",
  "If the user needs to act, use recording_request_user_input and wait for resumed:true. A timeout is still pending. Do not drive apps during the handoff or impersonate its physical completion control.",
  "Advanced tools are for explicit editing, manual capture or tasks requiring adaptive observation. They are not extra steps in the normal demo flow. If a task cannot be planned from preparation, report the specific limitation rather than pretending it succeeded. Repeat prepare and compose for each video.",
].join(" ");

const HANDOFF_TOOLS = new Set(["recording_wait_for_user_input", "recording_cancel_user_input", "recording_status", "view", "framewell_list_instances"]);
const TAKE_CONTROL_TOOLS = new Set([
  "recording_run_take_cancel", "recording_status", "framewell_documentation_take_status", "framewell_documentation_take_cancel",
  "framewell_documentation_job_status", "framewell_documentation_job_cancel", "framewell_list_instances", "view",
]);
const WORKFLOW_EXTRAS = new Set([
  "recording_finish_computer_use", "recording_status", "recording_request_user_input", "recording_wait_for_user_input", "recording_cancel_user_input",
]);
const PROGRESS_TOOLS = new Set([
  "recording_prepare", "compose", "recording_finish", "recording_start_computer_use", "recording_finish_computer_use",
  "recording_request_user_input", "recording_wait_for_user_input",
]);
const OWNERSHIP_TOOLS = new Set(["recording_start", "recording_start_telemetry"]);
const DISPLAY_RELEASE_TOOLS = new Set(["recording_stop", "recording_run_take"]);

// What the workflows of the server report to the gates. The workflows fill these in while they run.
export function createWorkflowState() {
  return {
    handoffPending: false,
    documentationJobId: null,
    documentationTakeId: null,
    recordingWorkflowActive: false,
    phaseText: null,
    cancelRunningTake: async () => {},
    cancelHandoff: async () => {},
    shutdownWorkflow: async () => {},
  };
}

function gateRefusal(name, server) {
  const w = server.workflow;
  if (name === "recording_run_take" && server.runningTakeId !== null) return "A take is already running; finish or cancel it first";
  if (w.handoffPending && !HANDOFF_TOOLS.has(name)) return "The user owns the handoff. Wait for Hand back to AI before continuing.";
  const active = w.documentationJobId !== null || w.documentationTakeId !== null || w.recordingWorkflowActive;
  if (active && !TAKE_CONTROL_TOOLS.has(name)) {
    const onlyWorkflow = w.documentationJobId === null && w.documentationTakeId === null;
    if (!(onlyWorkflow && WORKFLOW_EXTRAS.has(name))) {
      const owner = w.documentationJobId !== null ? `documentation job ${w.documentationJobId}`
        : w.documentationTakeId !== null ? `documentation take ${w.documentationTakeId}` : "recording workflow";
      return `${owner} owns its editor and recorder instances; use its status or cancel tool until finalization completes`;
    }
  }
  return null;
}

function wrap(result) {
  if (result && typeof result === "object" && Array.isArray(result.content)) return result;
  const text = result === undefined ? JSON.stringify("ok") : JSON.stringify(result, null, 2);
  return { content: [{ type: "text", text }] };
}

// `io`: { input (readable), write (text => void), exit (status => void) }.
export function createMcpServer({ client, io, workflow = createWorkflowState(), toolContext = {} }) {
  let imageSeq = 0;
  const server = {
    client,
    workflow,
    inFlight: 0,
    inputClosed: false,
    runningTakeId: null,
    interruptedIds: new Set(),
    shuttingDown: false,
    owned: createOwnedRecordings(),
  };
  const ctx = { client, workflow, registry: createSnapshotRegistry(), nextImageSeq: () => ++imageSeq, ...toolContext };

  const send = (message) => io.write(`${JSON.stringify(message)}\n`);
  const reply = (id, result) => send({ jsonrpc: "2.0", id, result });
  const fail = (id, code, message) => send({ jsonrpc: "2.0", id, error: { code, message } });

  // The live instances: those the discovery of the current call found when `sinceMs` (ms since
  // 1970, the call's start) is given, else a discovery now.
  async function liveCount(sinceMs) {
    try {
      return await (sinceMs === undefined ? client.discoverLiveInstances() : client.liveInstancesSince(sinceMs));
    } catch {
      return [];
    }
  }

  async function warningItem(sinceMs) {
    const warning = duplicateInstanceWarning(await liveCount(sinceMs));
    return warning === null ? [] : [{ type: "text", text: `WARNING: ${warning}` }];
  }

  function startProgress(name, params, startedAt) {
    const token = params?._meta?.progressToken;
    if (!PROGRESS_TOOLS.has(name) || !(typeof token === "string" || typeof token === "number")) return null;
    const notify = () => {
      const message = workflow.handoffPending ? "Waiting for your input in the Framewell preview"
        : workflow.phaseText ?? "Finishing your recording";
      send({ jsonrpc: "2.0", method: "notifications/progress", params: { progressToken: token, progress: Date.now() - startedAt, message } });
    };
    notify();
    return setInterval(notify, PROGRESS_INTERVAL_MS);
  }

  async function callTool(id, params) {
    const name = params?.name;
    const tool = TOOLS_BY_NAME.get(name);
    if (!tool) return fail(id, -32602, `unknown tool: ${name}`);
    const startedAt = Date.now();
    let timer = null;
    let result;
    try {
      const refusal = gateRefusal(name, server);
      if (refusal !== null) throw new Error(refusal);
      timer = startProgress(name, params, startedAt);
      let owner = null;
      if (OWNERSHIP_TOOLS.has(name)) owner = (await ensureRecordingInstance(client)).instanceId;
      const args = params.arguments && typeof params.arguments === "object" ? params.arguments : {};
      if (name === "recording_run_take") server.runningTakeId = id;
      try {
        result = await tool.run(args, ctx);
      } finally {
        if (timer) clearInterval(timer);
        if (name === "recording_run_take") server.runningTakeId = null;
        if (DISPLAY_RELEASE_TOOLS.has(name) && !server.interruptedIds.has(id)) {
          await releaseIdleCaptureDisplays(client).catch(() => []);
        }
        server.interruptedIds.delete(id);
      }
      if (owner !== null) server.owned.remember(owner, result);
      const wrapped = wrap(result);
      reply(id, { ...wrapped, content: [...wrapped.content, ...(await warningItem(startedAt))] });
    } catch (error) {
      if (timer) clearInterval(timer);
      const message = error instanceof Error ? error.message : String(error);
      reply(id, { content: [{ type: "text", text: message }, ...(await warningItem(startedAt))], isError: true });
    }
  }

  async function handle(message) {
    const { id, method, params } = message;
    const isRequest = id !== undefined && id !== null;
    switch (method) {
      case "initialize": {
        const asked = params?.protocolVersion;
        const warning = duplicateInstanceWarning(await liveCount());
        return reply(id, {
          protocolVersion: typeof asked === "string" && asked.length > 0 ? asked : DEFAULT_PROTOCOL_VERSION,
          capabilities: { tools: {} },
          serverInfo: { name: SERVER_NAME, version: SERVER_VERSION },
          instructions: warning === null ? MCP_SERVER_INSTRUCTIONS : `${warning}\n\n${MCP_SERVER_INSTRUCTIONS}`,
        });
      }
      case "notifications/initialized":
        return undefined;
      case "notifications/cancelled":
        if (server.runningTakeId !== null && params?.requestId === server.runningTakeId) {
          server.interruptedIds.add(server.runningTakeId);
          await workflow.cancelRunningTake().catch(() => {});
        }
        return undefined;
      case "ping":
        return isRequest ? reply(id, {}) : undefined;
      case "tools/list":
        return reply(id, { tools: TOOLS.map(({ name, description, inputSchema }) => ({ name, description, inputSchema })) });
      case "tools/call":
        return callTool(id, params);
      default:
        return isRequest ? fail(id, -32601, `method not found: ${method}`) : undefined;
    }
  }

  async function finalShutdown() {
    if (server.shuttingDown) return;
    server.shuttingDown = true;
    await workflow.shutdownWorkflow({ restoreStaging: true }).catch(() => {});
    await server.owned.stopAll(client).catch(() => {});
    await releaseIdleCaptureDisplays(client).catch(() => {});
    await client.releaseExclusiveLock().catch(() => {});
    io.exit(0);
  }

  function settled() {
    server.inFlight -= 1;
    if (server.inputClosed && server.inFlight === 0) finalShutdown();
  }

  function dispatch(line) {
    const text = line.trim();
    if (text.length === 0) return;
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!message || typeof message !== "object" || Array.isArray(message)) return;
    server.inFlight += 1;
    Promise.resolve()
      .then(() => handle(message))
      .catch((error) => {
        if (message.id !== undefined && message.id !== null) fail(message.id, -32603, error instanceof Error ? error.message : String(error));
      })
      .finally(settled);
  }

  function inputClosed() {
    if (server.inputClosed) return;
    server.inputClosed = true;
    workflow.cancelRunningTake().catch(() => {});
    if (workflow.handoffPending) {
      server.inFlight += 1;
      workflow.cancelHandoff().catch(() => {}).finally(settled);
    }
    if (server.inFlight === 0) finalShutdown();
  }

  async function signalShutdown() {
    if (server.shuttingDown) return;
    server.shuttingDown = true;
    const quiet = (p) => Promise.resolve().then(p).catch(() => {});
    await quiet(() => workflow.cancelRunningTake());
    if (workflow.handoffPending) await quiet(() => workflow.cancelHandoff());
    await quiet(() => workflow.shutdownWorkflow({ restoreStaging: true }));
    await quiet(() => client.settleQueues());
    await quiet(() => server.owned.stopAll(client));
    await quiet(() => releaseIdleCaptureDisplays(client));
    await Promise.race([quiet(() => client.settleQueues()), new Promise((r) => setTimeout(r, client.settings.timeoutMs + 1000).unref())]);
    const pending = client.pendingExclusive();
    if (pending) await pending.catch(() => {});
    await quiet(() => client.releaseExclusiveLock());
    io.exit(0);
  }

  function start() {
    let buffer = "";
    io.input.setEncoding("utf8");
    io.input.on("data", (chunk) => {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        dispatch(line);
      }
    });
    io.input.on("end", () => {
      if (buffer.length > 0) dispatch(buffer);
      buffer = "";
      inputClosed();
    });
    io.input.on("error", inputClosed);
  }

  return { start, signalShutdown, state: server };
}
