// The guided demo workflow: stage one application window alone on the isolated capture display,
// film a planned take there, put the window back and deliver an editor, a project or a video.
import { readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { ensureRecordingInstance, openApplication } from "./app-launch.mjs";
import { releaseIdleCaptureDisplays } from "./capture-display-cleanup.mjs";
import { createComputerUse } from "./computer-use.mjs";
import { trimComputerUseState } from "./computer-use-merge.mjs";
import { createDrivenTakeClient } from "./driven-take-client.mjs";
import { compose as composeLive } from "./live-take.mjs";
import { displayDemoStyle, naturalDemoStyle } from "./standard-aspects.mjs";
import { enumerateTargets, SNAPSHOT_TTL_MS } from "./window-view.mjs";

export const OPEN_LIMIT_MS = 10000;
export const OPEN_POLL_MS = 200;
export const PLACE_RETRY_MS = 200;
export const PLACE_RETRY_LIMIT_MS = 2000;
export const SETTLE_POLL_MS = 120;
export const SETTLE_LIMIT_MS = 2000;
export const MARKERS_POLL_MS = 120;
export const MARKERS_LIMIT_MS = 15000;
export const EXPORT_STATUS_POLL_MS = 1000;
export const FINISH_EXPORT_LIMIT_MS = 15 * 60 * 1000;
export const APPROVAL_POLL_MS = 400;
export const APPROVAL_LIMIT_MS = 150000;
export const HANDOFF_RETURN_POLL_MS = 100;
export const HANDOFF_RETURN_LIMIT_MS = 2000;

const BUSY = "A recording workflow is already running; wait for its result";
const SCREENSHOT_NOTE = "1 image pixel = 1 screen point. A point at image pixel (px, py) is global screen point (origin.x + px, origin.y + py).";
// The window image is in device pixels: on a 2x display two image pixels make one screen point.
export function screenshotScale(image, bounds) {
  const k = Number.isFinite(image?.width) && bounds?.width > 0 ? Math.round((image.width / bounds.width) * 100) / 100 : 1;
  if (k === 1) return { note: SCREENSHOT_NOTE };
  return {
    pixelsPerPoint: k,
    note: `${k} image pixels = 1 screen point. A point at image pixel (px, py) is global screen point (origin.x + px / ${k}, origin.y + py / ${k}).`,
  };
}
const REAL_INPUT_NOTE = "Coordinate clicks were filmed with the real mouse after user approval, without clicking before recording.";

const errorText = (error) => (error instanceof Error ? error.message : String(error));
const isText = (v) => typeof v === "string" && v.trim().length > 0;

function inside(rect, area) {
  if (!rect || !area) return false;
  const { x, y, width, height } = rect;
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) return false;
  return x >= area.x && y >= area.y && x + width <= area.x + area.width && y + height <= area.y + area.height;
}

// The size to place a window at on a display: its own unless larger than the display in either
// direction, then clamped to it. Null keeps the size.
export function placementSize(windowBounds, displayArea) {
  const { width, height } = windowBounds ?? {};
  if (!Number.isFinite(width) || !Number.isFinite(height)) return null;
  if (width <= displayArea.width && height <= displayArea.height) return null;
  return { width: Math.min(width, displayArea.width), height: Math.min(height, displayArea.height) };
}

// The app name a window must report: without a trailing ".app", lower-cased.
export const appKey = (app) => app.trim().replace(/\.app$/i, "").toLowerCase();

// The leading part of a recording path up to the first component ending in ".framewell".
export function projectFolderOf(filePath) {
  if (!isText(filePath)) return null;
  const parts = filePath.split("/");
  const at = parts.findIndex((p) => p.endsWith(".framewell"));
  return at < 0 ? null : parts.slice(0, at + 1).join("/");
}

// The seconds a real-input take is announced for.
export function realInputSeconds(steps) {
  let ms = 1600;
  for (const step of steps) {
    if (step.type === "type") ms += 55 * (step.text?.length ?? 0) + 200;
    else if (step.type === "drag") ms += 1400;
    else ms += 900;
    ms += step.dwellMs ?? 0;
  }
  return Math.max(5, Math.round(ms / 1000));
}

const finitePoint = (p) => p && Number.isFinite(p.x) && Number.isFinite(p.y);
const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

// The driven-take steps of a prepared take's beats; refs become the centres of their controls.
export function realInputSteps(beats, snapshot) {
  const controls = new Map(snapshot.targets.flatMap((t) => (t.controls ?? []).map((c) => [c.ref, c])));
  return beats.map((beat, i) => {
    if (typeof beat.type === "string") return { type: "type", text: beat.type };
    if (typeof beat.key === "string") return { type: "key", key: beat.key, dwellMs: beat.dwellMs ?? 0 };
    const bounds = isText(beat.ref) ? controls.get(beat.ref)?.bounds?.screen : null;
    const at = finitePoint(beat.point) ? { x: beat.point.x, y: beat.point.y } : bounds ? centre(bounds) : null;
    if (at === null) throw new Error(`beat ${i} cannot be performed with real input; it names neither a point nor a control that is on screen`);
    const dwell = beat.dwellMs !== undefined ? { dwellMs: beat.dwellMs } : {};
    if (beat.action === "drag") {
      if (!finitePoint(beat.to)) throw new Error(`beat ${i} drag requires finite start and end points`);
      return { type: "drag", from: at, to: { x: beat.to.x, y: beat.to.y }, ...dwell };
    }
    if (finitePoint(beat.point) && beat.action === undefined && !isText(beat.ref)) return { type: "move", point: at, ...dwell };
    return { type: "click", point: at, ...dwell };
  });
}

// The project folder of a take's record.
const folderOfRecord = (r) => projectFolderOf(r?.filePath) ?? r?.projectDir ?? r?.projectPath ?? null;

const usesRealInput = (beats) => beats.some((b) => finitePoint(b.point) && (b.action === "click" || b.action === "drag"));

// Stable text of a request's arguments, keys sorted.
function requestKey(args) {
  const norm = (v) => (Array.isArray(v) ? v.map(norm) : v && typeof v === "object"
    ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, norm(v[k])])) : v);
  return JSON.stringify(norm(args));
}

// Marks `s` completed by the request with `key`, which is answered `result` again.
function complete(s, key, result) {
  s.requestKey = key;
  s.result = result;
  s.state = "completed";
  return result;
}

function checkOutput(output, fallbackMode) {
  const out = { ...(output ?? {}) };
  out.mode ??= fallbackMode;
  if (!["editor", "video", "project"].includes(out.mode)) throw new Error("output.mode must be editor, video or project");
  if (out.height !== undefined && !(Number.isInteger(out.height) && out.height >= 240 && out.height <= 4320)) {
    throw new Error("output.height must be an integer from 240 to 4320");
  }
  return out;
}

// Removes preparation screenshots older than `maxAgeMs` from `folder`.
export async function sweepPreparationImages(folder, nowMs, maxAgeMs = SNAPSHOT_TTL_MS) {
  let names;
  try {
    names = await readdir(folder);
  } catch {
    return;
  }
  await Promise.all(names.filter((n) => n.startsWith("framewell-prepare-") && n.endsWith(".png")).map(async (name) => {
    const path = join(folder, name);
    const info = await stat(path).catch(() => null);
    if (info && info.isFile() && nowMs - info.mtimeMs > maxAgeMs) await rm(path, { force: true });
  }));
}

// `ctx`: the tool context ({client, workflow, registry, clock?, tempDir?, env?, openApp?}).
export function createRecordingWorkflow(ctx) {
  const { client, registry } = ctx;
  const state = ctx.workflow ?? {};
  const clock = ctx.clock ?? { now: Date.now, sleep };
  const tempDir = ctx.tempDir ?? tmpdir();
  const openApp = ctx.openApp ?? ((app) => openApplication(app, ctx.env ?? process.env));
  const takes = createDrivenTakeClient(client, { wait: clock.sleep });
  const call = (instanceId, command, args = {}, timeoutMs = undefined) => client.bridgeCallForInstance(instanceId, command, args, timeoutMs);
  let session = null;
  let busy = false;
  // the server's one counter of temporary image names, else this workflow's own
  let ownImageSeq = 0;
  const nextImageSeq = ctx.nextImageSeq ?? (() => ++ownImageSeq);

  const setPhase = (text) => {
    state.phaseText = text;
  };

  // Busy, or a computer-use recording waits for the host's actions: the server's gates hold.
  const active = () => busy || (session?.computerUse === true && session.state === "recording");

  async function exclusive(run) {
    if (busy) throw new Error(BUSY);
    busy = true;
    state.recordingWorkflowActive = true;
    try {
      return await run();
    } finally {
      busy = false;
      state.recordingWorkflowActive = active();
      state.phaseText = null;
    }
  }

  async function announce(instanceId, subject, phase, extra = {}) {
    await call(instanceId, "agent-preparing", { subject, phase, ...extra }).catch(() => {});
  }

  // Restores the staged window once per session, then releases idle capture displays.
  async function restore(s) {
    if (s.cleanedUp) return;
    s.cleanedUp = true;
    let failure = null;
    try {
      const answer = await call(s.placedBy, "agent-restore-scene", { cancelCaptureSelection: true });
      const failed = (Array.isArray(answer?.restored) ? answer.restored : []).filter((r) => r && r.restored === false);
      if (failed.length > 0) failure = new Error(`Window restoration failed: ${JSON.stringify(failed)}`);
    } catch (error) {
      failure = error;
    }
    try {
      await releaseIdleCaptureDisplays(client);
    } catch (error) {
      failure ??= error;
    }
    if (failure !== null) throw failure;
  }

  // Restores `s` after `error` and answers the error to throw, naming a failing restoration.
  async function restoredFailure(s, error) {
    try {
      await restore(s);
      return error;
    } catch (cleanup) {
      return new Error(`${errorText(error)}; window restoration failed: ${errorText(cleanup)}`);
    }
  }

  async function appWindows(app, windowId) {
    const key = appKey(app);
    const { targets } = await enumerateTargets(client, { windows: [app.trim().replace(/\.app$/i, "")], controls: false });
    return targets.filter((t) => (t.window.appName ?? "").toLowerCase() === key
      && (windowId === undefined || t.window.id === windowId));
  }

  async function isolatedDisplay(recorderId) {
    const status = await call(recorderId, "virtual-capture-display-status", {});
    if (status?.active === true && typeof status.displayId === "number") return { owner: recorderId, status };
    for (const instance of await client.discoverLiveInstances()) {
      if (instance.instanceId === recorderId) continue;
      try {
        const other = await call(instance.instanceId, "virtual-capture-display-status", {}, client.settings.capabilityProbeTimeoutMs);
        if (other?.active === true && typeof other.displayId === "number") return { owner: instance.instanceId, status: other };
      } catch {
        // an instance that cannot answer is skipped
      }
    }
    return null;
  }

  async function windowImage(instanceId, windowId) {
    await sweepPreparationImages(tempDir, clock.now());
    const output = join(tempDir, `framewell-prepare-${process.pid}-${clock.now()}-${nextImageSeq()}.png`);
    const image = await call(instanceId, "agent-window-image", { windowId, output });
    return { path: image?.path ?? output, width: image?.width, height: image?.height };
  }

  // Stages the app's window alone on the isolated display and mints a snapshot of it; `controls`
  // reads its controls. A failure after staging began restores the window. Runs exclusively.
  async function stage(args, { controls }) {
    if (session?.computerUse === true && session.state === "recording") throw new Error("Finish the computer-use recording before preparing another");
    if (!isText(args.app)) throw new Error("recording_prepare needs an app name");
    const framing = args.framing ?? "display";
    if (framing !== "window" && framing !== "display") throw new Error("framing must be window or display");
    const app = args.app.trim();
    if (session?.state === "ready") {
      const old = session;
      session = null;
      await restore(old);
    }

    const recorderId = (await ensureRecordingInstance(client, args.instanceId)).instanceId;
    const status = await call(recorderId, "recording-status", {});
    if (status?.recording === true) throw new Error("Framewell is already recording; finish that recording before preparing another");
    if (status?.inputPostingAvailable === false) {
      let text = `Framewell needs Accessibility in System Settings > Privacy & Security > Accessibility before it can stage and control ${app}. Enable the Framewell app used by this recorder, then retry recording_prepare.`;
      if (status.clickCaptureStatus === "input-monitoring-permission-required") {
        text += " Input Monitoring is also missing; grant it before filming because macOS may restart Framewell.";
      }
      throw new Error(`${text} No app was moved and no recording was started.`);
    }
    await announce(recorderId, app, `Opening ${app}`);

    let candidates = await appWindows(app, args.windowId);
    if (candidates.length === 0 && (await appWindows(app)).length === 0) {
      await openApp(app);
      const deadline = clock.now() + OPEN_LIMIT_MS;
      while (candidates.length === 0 && clock.now() < deadline) {
        await clock.sleep(OPEN_POLL_MS);
        candidates = await appWindows(app, args.windowId);
      }
    }
    if (candidates.length !== 1) {
      const all = args.windowId === undefined ? candidates : await appWindows(app);
      const list = all.map((t) => ({ windowId: t.window.id, title: t.window.title, app: t.window.appName }));
      throw new Error(`Choose one window for ${app} with recording_prepare({app, windowId}). Candidates: ${JSON.stringify(list)}`);
    }
    const candidate = candidates[0];

    setPhase("Setting up the isolated display");
    await announce(recorderId, app, "Setting up the isolated display");
    let display = await isolatedDisplay(recorderId);
    if (display === null) {
      if (args.allowSystemDisplayPrompt !== true) {
        throw new Error("Creating the isolated display can show macOS display UI once. If the user has authorized this, call recording_prepare with allowSystemDisplayPrompt=true; otherwise ask once.");
      }
      const started = await call(recorderId, "virtual-capture-display-start", { allowSystemDisplayPrompt: true });
      display = started?.active === true && typeof started.displayId === "number" ? { owner: recorderId, status: started } : null;
    }
    if (display === null) {
      await announce(recorderId, app, "Setting up the isolated display", { done: true });
      throw new Error("Framewell did not attest an active isolated display");
    }

    const own = candidate.activation === "self" && isText(candidate.instanceId);
    const s = {
      state: "staging", recorderId, displayOwner: display.owner, displayId: display.status.displayId, windowId: candidate.window.id,
      placedBy: own ? candidate.instanceId : recorderId, app, framing, snapshotId: null, requestKey: null, result: null, cleanedUp: false,
    };
    try {
      const movePhase = `Moving ${app} onto the isolated display`;
      setPhase(movePhase);
      await announce(recorderId, app, movePhase);
      const { windowsView, targets } = await enumerateTargets(client, { controls: false });
      const screen = (Array.isArray(windowsView.displays) ? windowsView.displays : []).find((d) => d.displayId === s.displayId);
      if (!screen?.area) throw new Error("The prepared isolated display is no longer available; run recording_prepare again");
      const current = targets.find((t) => t.window.id === s.windowId)?.window ?? candidate.window;
      const placement = own && isText(current.windowLabel) ? { windowLabel: current.windowLabel } : { windowId: s.windowId };
      placement.displayIndex = screen.displayIndex;
      const size = placementSize(current.bounds, screen.area);
      if (size !== null) Object.assign(placement, size);
      const placeDeadline = clock.now() + PLACE_RETRY_LIMIT_MS;
      for (;;) {
        try {
          await call(s.placedBy, "agent-place-window", placement);
          break;
        } catch (error) {
          if (!errorText(error).includes("native status -25204") || clock.now() >= placeDeadline) throw error;
          await clock.sleep(PLACE_RETRY_MS);
        }
      }

      let settled = null;
      let last = null;
      const settleDeadline = clock.now() + SETTLE_LIMIT_MS;
      for (;;) {
        const look = await enumerateTargets(client, controls ? { controlsWithin: screen.area } : { controls: false });
        last = look.targets.find((t) => t.window.id === s.windowId) ?? null;
        if (last && inside(last.window.bounds, screen.area) && (last.window.backingScale ?? 0) >= 2) {
          settled = last;
          // a window that just moved may list its controls a look later
          if (!controls || last.controls.length > 0 || last.controlsError !== undefined) break;
        }
        if (clock.now() >= settleDeadline) break;
        await clock.sleep(SETTLE_POLL_MS);
      }
      if (settled === null) {
        throw new Error(`The app did not settle wholly on the isolated Retina display; no recording started (window: ${JSON.stringify(last?.window ?? null)}, display: ${JSON.stringify(screen)})`);
      }

      const snapshot = registry.mint([settled]);
      s.snapshotId = snapshot.snapshotId;
      return { s, screen, settled, snapshot };
    } catch (error) {
      throw await restoredFailure(s, error);
    }
  }

  async function prepare(args) {
    return exclusive(async () => {
      setPhase("Preparing the app");
      const { s, screen, settled, snapshot } = await stage(args, { controls: true });
      const { app, framing, recorderId } = s;
      s.state = "ready";
      session = s;
      try {
        const photoPhase = `Photographing ${app} for the plan`;
        setPhase(photoPhase);
        await announce(recorderId, app, photoPhase);
        let screenshot;
        try {
          const image = await windowImage(s.placedBy, s.windowId);
          const b = settled.window.bounds;
          screenshot = { ...image, origin: { x: b.x, y: b.y }, ...screenshotScale(image, b) };
        } catch (error) {
          screenshot = { error: errorText(error) };
        }
        await announce(recorderId, app, "Ready. Waiting for the take to be composed");

        const driveableControls = snapshot.targets.flatMap((t) => t.controls.filter((c) => c.enabled !== false && c.bounds?.screen));
        const hint = driveableControls.length > 0
          ? "Aim beats at refs where a control exists; use point beats (action click or drag) for anything without a ref, and type/key beats after a click inside the window."
          : `${app} exposes no Accessibility controls here, so aim every beat at a point read off the screenshot: point beats with action click, drag with to, type beats for text and key beats for chords such as Return or cmd+s.`;
        return {
          snapshotId: snapshot.snapshotId, capturedAtMs: snapshot.capturedAtMs, expiresAtMs: snapshot.expiresAtMs, targets: snapshot.targets,
          app, framing, recordWith: recorderId, isolatedDisplay: screen, driveableControls, screenshot,
          next: `Call compose once with this snapshotId and verified beats. ${hint} Use stable keyboard navigation for dialogs and verified app geometry. Framewell runs all beats on its native schedule; do not add host Computer Use calls during the take. output defaults to editor; use output: {mode: 'video'} for a finished MP4. The live preview opens at recording start.`,
        };
      } catch (error) {
        if (session === s) session = null;
        throw await restoredFailure(s, error);
      }
    });
  }

  async function cancelPreparation() {
    return exclusive(async () => {
      if (session?.state === "recording") throw new Error("Finish the computer-use recording before cancelling preparation");
      if (session?.state === "ready") {
        const s = session;
        session = null;
        await restore(s);
      }
      return { cancelled: true };
    });
  }

  // Asks the user in the preview for the real mouse; answers the approval phase.
  async function askForMouse(recorderId, message) {
    try {
      const asked = await call(recorderId, "agent-pointer-approval-request", { message });
      const requestId = asked?.requestId;
      const deadline = clock.now() + APPROVAL_LIMIT_MS;
      for (;;) {
        if (clock.now() >= deadline) return "timeout";
        await clock.sleep(APPROVAL_POLL_MS);
        const status = await call(recorderId, "agent-pointer-approval-status", {});
        if (requestId !== undefined && status?.requestId !== undefined && status.requestId !== requestId) return "replaced";
        if (status?.phase !== "requested") return typeof status?.phase === "string" ? status.phase : "unknown";
      }
    } finally {
      await call(recorderId, "agent-pointer-approval-cancel", {}).catch(() => {});
    }
  }

  async function checkExpectedFiles(paths, startedAtMs, folder) {
    for (const path of paths ?? []) {
      const info = await stat(path).catch(() => null);
      if (!info || !info.isFile() || info.size === 0 || info.mtimeMs < startedAtMs - 1000) {
        throw new Error(`Demo did not create or update its expected output: ${path}. Nothing was rendered${folder ? `; recording preserved at ${folder}` : ""}`);
      }
    }
  }

  async function composeTake(args) {
    const s = session !== null && session.snapshotId === args.snapshotId ? session : null;
    if (s === null) {
      if (session?.state === "ready") throw new Error("Use the prepared snapshotId, or cancel preparation before composing another take");
      return composeUnprepared(args);
    }
    if (s.state === "completed") {
      if (s.requestKey === requestKey(args)) return s.result;
      throw new Error("This snapshot already completed a different take; prepare a new recording");
    }
    if (s.state === "failed") throw new Error("This prepared take failed. Run recording_prepare again before retrying");
    return exclusive(() => composePrepared(s, args));
  }

  async function composeUnprepared(args) {
    const output = checkOutput(args.output, "project");
    if (output.mode === "project") return composeLive(args, ctx);
    return exclusive(async () => {
      let record = null;
      try {
        record = await composeLive({ ...args, output: { mode: "project" }, openEditor: false }, ctx);
        state.recordingWorkflowActive = true;
        const projectPath = folderOfRecord(record);
        const delivery = await finishProject({ recorderId: record.recordedBy, projectPath, output, naturalStyle: args.naturalStyle === true });
        return { ...record, delivery };
      } catch (error) {
        const folder = record ? folderOfRecord(record) : null;
        if (folder && !errorText(error).includes(folder)) throw new Error(`${errorText(error)}; recording preserved at ${folder}`);
        throw error;
      } finally {
        if (record !== null) await releaseIdleCaptureDisplays(client).catch(() => []);
      }
    });
  }

  async function composePrepared(s, args) {
    const key = requestKey(args);
    let folder = null;
    try {
      const output = checkOutput(args.output, "editor");
      if (isText(args.recordWith) && args.recordWith.trim() !== s.recorderId) throw new Error("A prepared take must use its prepared recorder");
      if (args.capture !== undefined) throw new Error("A prepared take owns its isolated capture; omit capture");
      const snapshot = registry.get(s.snapshotId);
      const status = await call(s.displayOwner, "virtual-capture-display-status", {});
      if (status?.active !== true || status.displayId !== s.displayId) throw new Error("The prepared isolated display changed; run recording_prepare again");
      const { windowsView, targets } = await enumerateTargets(client, { controls: false });
      const screen = (Array.isArray(windowsView.displays) ? windowsView.displays : []).find((d) => d.displayId === s.displayId);
      const window = targets.find((t) => t.window.id === s.windowId)?.window;
      if (!screen || !window || !inside(window.bounds, screen.area)) throw new Error("The prepared window left the isolated display; run recording_prepare again");
      const capture = s.framing === "display" ? { displayIndex: screen.displayIndex } : { targetId: s.windowId };

      const real = usesRealInput(args.beats);
      let record;
      let startedAtMs;
      if (real) {
        const steps = realInputSteps(args.beats, snapshot);
        let approval = "granted-in-chat";
        if (args.allowRealInput !== true) {
          setPhase("Asking to use the mouse");
          const seconds = realInputSeconds(steps);
          approval = await askForMouse(s.recorderId, `This take uses coordinate clicks in ${s.app} and needs your real mouse for about ${seconds} seconds. It works on the isolated display and your pointer comes back when it ends.`);
          if (approval !== "approved") {
            throw new Error(`The user did not allow the real mouse (${approval}); nothing was filmed. Ask them, then call recording_prepare and compose again`);
          }
        }
        setPhase("Recording the demonstration");
        s.state = "recording";
        startedAtMs = clock.now();
        const result = await takes.run(s.recorderId, {
          capture, inputTargetId: s.windowId, expectedIsolatedDisplayId: s.displayId, fps: args.fps ?? 60, steps,
          leadInMs: args.armLeadMs ?? 700, tailMs: args.tailMs ?? 900, openEditor: false,
        });
        folder = folderOfRecord(result);
        record = { ...result, recordedBy: s.recorderId, realInput: true, realInputApproval: approval, note: REAL_INPUT_NOTE };
      } else {
        setPhase("Recording the demonstration");
        s.state = "recording";
        startedAtMs = clock.now();
        const { output: _output, allowRealInput: _allow, ...rest } = args;
        record = await composeLive({ ...rest, capture, recordWith: s.recorderId, openEditor: false }, ctx);
        state.recordingWorkflowActive = true;
        folder = folderOfRecord(record);
      }
      await checkExpectedFiles(args.expectedFiles, startedAtMs, folder);

      s.state = "finishing";
      await restore(s);
      const projectPath = folder;
      const delivery = output.mode === "project" ? { mode: "project", projectPath }
        : await finishProject({
          recorderId: s.recorderId, projectPath, output, naturalStyle: args.naturalStyle === true && s.framing === "window",
          fullFrame: !(args.naturalStyle === true && s.framing === "window"), allowMissingCursor: !real,
        });
      return complete(s, key, { ...record, isolatedDisplay: true, delivery });
    } catch (error) {
      s.state = "failed";
      let failure = await restoredFailure(s, error);
      if (folder && !errorText(failure).includes(`recording preserved at ${folder}`)) {
        failure = new Error(`${errorText(failure)}; recording preserved at ${folder}`);
      }
      throw failure;
    }
  }

  // Styles, saves and delivers a recorded project as an open editor or a rendered video.
  async function finishProject({
    recorderId, projectPath, output, naturalStyle = false, fullFrame = false, allowMissingCursor = false, suggestedTrim = null,
  }) {
    if (!isText(projectPath)) throw new Error("Recording saved without a project directory");
    const delivery = { mode: output.mode, projectPath };
    if (output.mode === "video" || naturalStyle || fullFrame) {
      setPhase("Preparing your video");
      const opened = await call(recorderId, "project-open", { projectPath, background: true });
      const label = opened?.editorWindow ?? opened?.editorWindowLabel;
      if (!isText(label)) throw new Error("The finishing editor did not open");
      const editor = (command, args = {}) => call(recorderId, command, { ...args, editorWindowLabel: label });
      let exportRunning = false;
      try {
        const markersDeadline = clock.now() + MARKERS_LIMIT_MS;
        let markers;
        for (;;) {
          markers = await editor("inspect-cursor-demo-markers", {}).catch(() => null);
          const rec = markers?.recording ?? {};
          const positions = rec.pointerSamples ?? markers?.cursorPositions ?? 0;
          if (positions >= 2 || (markers?.markerCount ?? 0) > 0) break;
          if (allowMissingCursor && rec.width > 0 && rec.height > 0) break;
          if (clock.now() >= markersDeadline) throw new Error("The finishing editor did not load the recorded cursor data within 15 seconds");
          await clock.sleep(MARKERS_POLL_MS);
        }
        const width = markers?.recording?.width;
        const height = markers?.recording?.height;
        // the editor replaces the cursor settings whole: keep those the style does not name
        const style = fullFrame ? displayDemoStyle() : naturalDemoStyle(width, height);
        const before = await editor("get-state", {});
        await editor("apply-state", { state: { editor: style.editor, cursor: { ...(before?.cursor ?? {}), ...style.cursor } } });
        if (suggestedTrim && naturalStyle) {
          const current = await editor("get-state", {});
          const info = await editor("project-info", {});
          const ranges = suggestedTrim.ranges ?? [{ startMs: suggestedTrim.startMs, endMs: suggestedTrim.endMs }];
          await editor("apply-state", { state: { overlays: trimComputerUseState(current, ranges, info?.fps) } });
        }
        if (naturalStyle && !fullFrame) await editor("redo-auto-zoom", { useDefaultMotion: true });
        if (fullFrame || (naturalStyle && width <= 480 && height <= 640)) {
          const current = await editor("get-state", {});
          const overlays = Array.isArray(current?.overlays) ? current.overlays : [];
          const kept = overlays.filter((o) => o?.type !== "zoom");
          if (kept.length !== overlays.length) await editor("apply-state", { state: { overlays: kept } });
        }
        await editor("save-project", {});

        if (output.mode === "video") {
          setPhase("Rendering your video");
          const exportArgs = {};
          if (output.height !== undefined) exportArgs.height = output.height;
          if (output.label !== undefined) exportArgs.label = output.label;
          const started = await editor("export-start", exportArgs);
          const exportId = started?.exportId;
          if (exportId === undefined || exportId === null || exportId === "") throw new Error("Export did not start");
          exportRunning = true;
          const exportDeadline = clock.now() + FINISH_EXPORT_LIMIT_MS;
          for (;;) {
            if (clock.now() >= exportDeadline) {
              throw new Error(`Export ${exportId} timed out; editor ${label} is retained so the running export can be recovered`);
            }
            await clock.sleep(EXPORT_STATUS_POLL_MS);
            const status = await editor("export-status", { exportId });
            const phase = status?.phase ?? status?.state;
            if (phase === "error" || phase === "failed") {
              exportRunning = false;
              throw new Error(`Export failed: ${status.error || "unknown error"}`);
            }
            if (phase === "done") {
              exportRunning = false;
              const path = status.path ?? status.outputPath ?? status.videoPath;
              if (!isText(path)) throw new Error("Export returned no video path");
              const info = await stat(path).catch(() => null);
              if (!info || !info.isFile() || info.size === 0) throw new Error(`Export produced an empty or missing video: ${path}`);
              delivery.videoPath = path;
              delivery.exportId = exportId;
              break;
            }
          }
        }
      } finally {
        if (!exportRunning) {
          try {
            await call(recorderId, "project-close", { editorWindow: label });
          } catch (error) {
            delivery.cleanupWarning = `Could not close finishing editor ${label}: ${errorText(error)}`;
          }
        }
      }
    }
    if (output.mode === "editor") {
      setPhase("Opening your editor");
      const live = await client.discoverLiveInstances();
      if (live.find((i) => i.instanceId === recorderId)?.backgroundAgent === true) {
        await call(recorderId, "agent-promote-interactive", {});
      }
      const opened = await call(recorderId, "project-open", { projectPath, background: false });
      if (opened?.background !== false) throw new Error("Framewell kept the editor hidden instead of presenting it");
      const label = opened?.editorWindow ?? opened?.editorWindowLabel;
      if (!isText(label)) throw new Error("The interactive editor did not open");
      delivery.editorWindow = label;
      delivery.editorInstanceId = recorderId;
      client.setSelectedInstanceId(recorderId);
    }
    return delivery;
  }

  async function finish(args) {
    return exclusive(async () => {
      setPhase("Preparing your recording");
      if (session?.state === "ready") throw new Error("Finish or cancel the prepared recording before finishing another project");
      try {
        const recorderId = (await ensureRecordingInstance(client, args.recordWith)).instanceId;
        const output = checkOutput(args.output, "project");
        if (output.mode === "project") return { delivery: { mode: "project", projectPath: args.projectPath } };
        return { delivery: await finishProject({ recorderId, projectPath: args.projectPath, output, naturalStyle: args.naturalStyle === true }) };
      } catch (error) {
        if (isText(args.projectPath)) throw new Error(`${errorText(error)}; recording preserved at ${args.projectPath}`);
        throw error;
      }
    });
  }

  // After the user handed a window back: a fresh snapshot once it is back on the isolated display.
  async function afterUserInput(windowId) {
    const s = session;
    if (s === null || s.state !== "ready" || (windowId !== null && windowId !== undefined && windowId !== s.windowId)) return null;
    const deadline = clock.now() + HANDOFF_RETURN_LIMIT_MS;
    for (;;) {
      const { windowsView, targets } = await enumerateTargets(client, {});
      const screen = (Array.isArray(windowsView.displays) ? windowsView.displays : []).find((d) => d.displayId === s.displayId);
      const target = targets.find((t) => t.window.id === s.windowId);
      if (!target) throw new Error("The handoff window closed; prepare the app again");
      if (screen?.area && inside(target.window.bounds, screen.area)) {
        const snapshot = registry.mint([target]);
        s.snapshotId = snapshot.snapshotId;
        return { ...snapshot, recordWith: s.recorderId };
      }
      if (clock.now() >= deadline) throw new Error("The handoff window did not return to the isolated display");
      await clock.sleep(HANDOFF_RETURN_POLL_MS);
    }
  }

  async function shutdown() {
    const s = session;
    if (s === null) return;
    if (s.state === "recording") {
      await takes.cancel().catch(() => {});
      await call(s.recorderId, "recording-stop", { openEditor: false }).catch(() => {});
      s.state = "failed";
      state.recordingWorkflowActive = active();
      await restore(s).catch(() => {});
    } else if (s.state === "ready") {
      session = null;
      await restore(s).catch(() => {});
    }
  }

  const computerUse = createComputerUse({
    call, clock, setPhase, stage, restore, finishProject, checkOutput, requestKey, folderOfRecord, announce, complete,
    getSession: () => session,
    setSession: (s) => {
      session = s;
    },
  });

  state.shutdownWorkflow = async () => shutdown();
  const previousCancel = state.cancelRunningTake;
  state.cancelRunningTake = async () => {
    await takes.cancel().catch(() => {});
    await previousCancel?.();
  };

  return {
    prepare, compose: composeTake, finish, cancelPreparation, shutdown, finishProject, afterUserInput,
    runTake: async (args) => takes.run((await client.requireSelectedInstance()).instanceId, args),
    cancelTake: () => takes.cancel(),
    startComputerUse: (args) => exclusive(() => computerUse.start(args)),
    finishComputerUse: (args) => exclusive(() => computerUse.finish(args)),
    active,
    phase: () => state.phaseText,
    allowsUserInput: () => !busy,
    userInputContext: () => (session && (session.state === "ready" || session.state === "recording")
      ? { recorderId: session.recorderId, windowId: session.windowId } : null),
    session: () => session,
  };
}
