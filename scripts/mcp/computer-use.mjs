// Computer-use recordings: the host's own computer-use tools act on a staged app while Framewell
// films its software cursor; finishing turns the logged actions into editable clicks and drags.
import { readFile, rename, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";

import { mergeComputerUseActions } from "./computer-use-merge.mjs";

export const MAX_ACTIONS = 2000;

const NEXT = "Use the host's computer-use tools on this app. Log all successful click/drag/key/type calls with startedAtUnixMs/completedAtUnixMs. Coordinates are logical points relative to this window; Framewell maps them into the capture. For successful accessibility-element clicks set kind:click and targetKind:accessibility. With no cursor, footage is retained and the missing effect is reported without inventing a point. Drags require from/to; coordinate clicks should include to. Display framing includes popup menus and file dialogs. If a human step is needed, call recording_request_user_input and wait for resumed:true; their pointer is recorded only during that explicit handoff. Then call recording_finish_computer_use once with sessionId, actions and output (editor by default, video for an MP4). Keyboard content is not collected.";
const NO_TRACE = "A finished Computer Use demo requires a successful action trace for pacing and editable clicks. Raw recording is saved; use recording_prepare and compose for a built-in scheduled demo.";
const NEEDS_UPDATE = "Update Framewell to the build with isolated Computer Use cursor capture before recording this demo";

const errorText = (error) => (error instanceof Error ? error.message : String(error));
const finitePoint = (p) => p !== null && typeof p === "object" && Number.isFinite(p.x) && Number.isFinite(p.y);

// Writes `text` to `path` through a temporary sibling and a rename; a failure leaves no half file.
export async function writeAtomically(path, text) {
  const temporary = `${path}.computer-use-${process.pid}.tmp`;
  try {
    await writeFile(temporary, text);
    await rename(temporary, path);
  } catch (error) {
    await rm(temporary, { force: true }).catch(() => {});
    throw new Error(`Could not write ${path}: ${errorText(error)}`);
  }
}

// The parsed JSON of `path`, null when the file is missing, or throws `invalid` when it cannot be read.
async function readJson(path, invalid) {
  let text;
  try {
    text = await readFile(path, "utf8");
  } catch (error) {
    if (error?.code === "ENOENT") return null;
    throw invalid(error);
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    throw invalid(error);
  }
}

// The host actions with their points moved by `offset` from the window into the capture.
export function actionsInCapture(actions, offset) {
  const move = (p) => (finitePoint(p) ? { x: p.x + offset.x, y: p.y + offset.y } : p);
  return actions.map((a) => {
    if (a === null || typeof a !== "object") return a;
    const out = { ...a };
    if (a.from !== undefined) out.from = move(a.from);
    if (a.to !== undefined) out.to = move(a.to);
    return out;
  });
}

// Merges a stopped recording's cursor files with the host actions and writes the three files of the
// project folder, in this order: the observed samples, the report, the merged samples.
export async function mergeProjectFiles(projectPath, { actions, startedAtUnixMs }) {
  const dir = join(projectPath, "recording");
  const unusable = () => new Error("Computer Use needs recorded cursor samples and a completed action trace");
  const observedPath = join(dir, "cursors-observed.json");
  const cursorsPath = join(dir, "cursors.json");
  const samples = (await readJson(observedPath, unusable)) ?? (await readJson(cursorsPath, unusable));
  const human = await readJson(join(dir, "human-input.json"), () => new Error("Invalid native human-input evidence; recording preserved"));
  const merged = mergeComputerUseActions({ samples, actions, startedAtUnixMs, human });
  await writeAtomically(observedPath, JSON.stringify(samples));
  await writeAtomically(join(dir, "computer-use-actions.json"), JSON.stringify({ startedAtUnixMs, actions, input: merged.input }, null, 2));
  await writeAtomically(cursorsPath, JSON.stringify(merged.samples, null, 2));
  return merged.input;
}

// `kit`: the recording workflow's shared pieces (call, clock, setPhase, stage, restore, finishProject,
// checkOutput, requestKey, folderOfRecord, complete, getSession, setSession, announce).
export function createComputerUse(kit) {
  const { call, clock } = kit;

  async function start(args) {
    kit.setPhase("Preparing the app");
    const { s, screen, settled } = await kit.stage({ ...args, framing: args.framing ?? "display" }, { controls: false });
    s.computerUse = true;
    kit.setSession(s);
    let started = false;
    try {
      await kit.announce(s.recorderId, s.app, "Ready to record");
      const window = settled.window;
      const ownWindow = settled.activation === "self" && typeof settled.instanceId === "string";
      const capture = s.framing === "display" ? { displayIndex: screen.displayIndex } : { targetId: s.windowId };
      const answer = await call(s.recorderId, "recording-start", {
        ...capture, expectedIsolatedDisplayId: s.displayId,
        recordSelf: ownWindow && settled.instanceId === s.recorderId,
        recordOtherFramewellInstances: ownWindow && settled.instanceId !== s.recorderId,
        fps: 60, audioSource: "None", showCursor: false, isolatePhysicalInputTelemetry: true, computerUseCursorTelemetry: true,
      });
      started = true;
      if (answer?.inputTelemetryIsolation !== true || answer?.pointerCollectionMode !== "computer-use-software-cursor") {
        throw new Error(NEEDS_UPDATE);
      }
      s.coordinateOffset = s.framing === "display"
        ? { x: window.bounds.x - screen.area.x, y: window.bounds.y - screen.area.y } : { x: 0, y: 0 };
      s.startedAtUnixMs = Number.isFinite(answer.startedAtUnixMs) ? answer.startedAtUnixMs : clock.now();
      s.state = "recording";
      await call(s.recorderId, "agent-activity", {
        subject: s.app, startEpochMs: clock.now(), beats: [{ atMs: 0, label: "Computer Use is drawing and interacting" }],
      }).catch(() => {});
      return {
        sessionId: s.snapshotId, recording: true, startedAtUnixMs: s.startedAtUnixMs, window, framing: s.framing,
        isolatedDisplay: screen, pointerCollectionMode: answer.pointerCollectionMode, next: NEXT,
      };
    } catch (error) {
      if (started) await call(s.recorderId, "recording-stop", { openEditor: false }).catch(() => {});
      s.state = "failed";
      try {
        await kit.restore(s);
      } catch (cleanup) {
        throw new Error(`${errorText(error)}; window restoration failed: ${errorText(cleanup)}`);
      }
      throw error;
    }
  }

  async function finish(args) {
    kit.setPhase("Finishing computer use");
    const s = kit.getSession();
    if (s === null || s.computerUse !== true || s.snapshotId !== args.sessionId) throw new Error("Use the sessionId from recording_start_computer_use");
    const key = kit.requestKey(args);
    if (s.state === "completed" && s.requestKey === key) return s.result;
    if (!(s.state === "recording" || (s.state === "failed" && s.stopped !== undefined))) {
      throw new Error("This computer-use session is no longer recording");
    }
    const output = kit.checkOutput(args.output, "editor");
    const actions = args.actions ?? [];
    if (!Array.isArray(actions) || actions.length > MAX_ACTIONS) throw new Error(`actions must be a list of at most ${MAX_ACTIONS} host actions`);

    let folder = s.stopped === undefined ? null : kit.folderOfRecord(s.stopped);
    let restoreFailure = null;
    const restore = async () => {
      try {
        await kit.restore(s);
      } catch (error) {
        restoreFailure ??= error;
      }
    };
    try {
      if (s.stopped === undefined) {
        s.stopped = await call(s.recorderId, "recording-stop", { openEditor: false });
        folder = kit.folderOfRecord(s.stopped);
      }
      s.state = "finishing";
      await restore();
      if (typeof folder !== "string" || folder.length === 0) throw new Error("Recording saved without a project directory");
      const input = await mergeProjectFiles(folder, {
        actions: actionsInCapture(actions, s.coordinateOffset), startedAtUnixMs: s.startedAtUnixMs,
      });
      if (actions.length === 0 && input.humanInputSpans === 0 && output.mode !== "project") throw new Error(NO_TRACE);
      const natural = args.naturalStyle === true;
      const delivery = output.mode === "project" ? { mode: "project", projectPath: folder }
        : await kit.finishProject({
          recorderId: s.recorderId, projectPath: folder, output, naturalStyle: natural,
          fullFrame: !(natural && s.framing === "window"), suggestedTrim: input.suggestedTrim,
          allowMissingCursor: input.humanInputSpans > 0 || input.unlocatedAccessibilityClickCount > 0,
        });
      const result = { ...s.stopped, input, delivery };
      if (restoreFailure !== null) result.cleanupWarning = errorText(restoreFailure);
      return kit.complete(s, key, result);
    } catch (error) {
      s.state = "failed";
      await restore();
      let text = errorText(error);
      if (folder && !text.includes(`recording preserved at ${folder}`)) text += `; recording preserved at ${folder}`;
      if (restoreFailure !== null) text += `; restoration failed: ${errorText(restoreFailure)}`;
      throw new Error(text);
    }
  }

  return { start, finish };
}
