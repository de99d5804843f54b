// The live take runner behind `compose`: checks a snapshot's refs against the screen, chooses the
// frame, then films the recording, the drawn cursor and each control's activation on one clock.
// The user's pointer is never moved; every activation goes to the process that owns the control.
import { setTimeout as sleepFor } from "node:timers/promises";

import { findIsolatedDisplayId } from "./isolated-recording.mjs";
import { beatsToGestures, nativeGestures } from "./take-gestures.mjs";
import { diffRefs, enumerateTargets } from "./window-view.mjs";

export const LEAD_MS = 700;
export const TAIL_MS = 900;
export const FOLLOW_ON_LEAD_MS = 260;
export const RELEASE_EARLY_MS = 120;
export const FIND_LOOKS = 20;
export const FIND_LOOK_GAP_MS = 120;
export const FIND_CONTROL_TIMEOUT_MS = 1200;
const TYPE_INTERVAL_MS = 55;
const RECORDING_CONTROLS = new Set(["capture.start", "capture.stop", "overlay.record"]);
const NO_INSTANCE = "No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.";
const SHARED_DISPLAY_WARNING = "Filmed on a display you may be using. Start Framewell's isolated display (virtual_capture_display_start) and stage the subject there to film without sharing a screen with your own work.";
const CLEANUP_WARNING = "The recording was saved, but some staged windows could not be restored; see restored for details";
const NOTE = "The pointer was never moved: the cursor in this take is recorded metadata, and each control was activated by its own surface.";

// Keys as an application surface takes them: [key code, character].
const SURFACE_KEYS = new Map([
  ["Enter", [36, "\u23ce"]], ["Return", [36, "\u23ce"]], ["Escape", [53, "esc"]], ["Space", [49, " "]],
  ["Tab", [48, "\u21e5"]], ["Delete", [51, "Delete"]],
]);
export function surfaceKey(name) {
  const known = SURFACE_KEYS.get(name);
  return known ? { keyCode: known[0], keyChar: known[1] } : { keyCode: name, keyChar: name };
}

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const finitePoint = (p) => p && typeof p === "object" && finite(p.x) && finite(p.y);
const whole = (v) => Math.round(v);
const errorText = (error) => (error instanceof Error ? error.message : String(error));
const centre = (r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });
const inside = (p, r) => p.x >= r.x && p.y >= r.y && p.x <= r.x + r.width && p.y <= r.y + r.height;
const nameList = (names) => (names.length <= 2 ? names.join(" and ") : `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`);

function findOf(beat) {
  if (typeof beat.find === "string") return { controlId: beat.find };
  if (beat.find && typeof beat.find === "object" && typeof beat.find.controlId === "string") return beat.find;
  return null;
}

// Steps 2 and 3 of validation: each beat's kind and action.
export function classifyBeats(beats) {
  return beats.map((beat, i) => {
    const hasKey = beat.key !== undefined;
    const hasType = beat.type !== undefined;
    const named = [];
    if (beat.ref !== undefined) named.push("ref");
    if (beat.point !== undefined) named.push("point");
    if (beat.find !== undefined) named.push("find");
    if (hasKey && hasType) throw new Error(`beat ${i} is both a key and typed text; give one`);
    if (hasKey && named.length > 0) throw new Error(`beat ${i} is a key, so it cannot also name a ref, point or find`);
    if (hasType && named.length > 0) throw new Error(`beat ${i} types text, so it cannot also name a ref, point or find`);
    if (hasType && !(typeof beat.type === "string" && beat.type.length > 0)) throw new Error(`beat ${i} has no text to type`);
    const base = { index: i, label: typeof beat.label === "string" ? beat.label : null };
    if (beat.dwellMs !== undefined && !(Number.isInteger(beat.dwellMs) && beat.dwellMs >= 0 && beat.dwellMs <= 20000)) {
      throw new Error(`beat ${i} dwellMs must be an integer from 0 to 20000`);
    }
    if (beat.dwellMs !== undefined) base.dwellMs = beat.dwellMs;
    if (hasKey || hasType) {
      if (i === 0) throw new Error("beat 0 is a keystroke with nothing before it; move the cursor somewhere first");
      return hasKey ? { ...base, kind: "key", action: "key", key: String(beat.key) } : { ...base, kind: "type", action: "type", text: beat.type };
    }
    const pointGiven = beat.point !== undefined && finitePoint(beat.point);
    const find = findOf(beat);
    const given = [beat.ref !== undefined && typeof beat.ref === "string", pointGiven, find !== null].filter(Boolean).length;
    if (named.length === 0 || given === 0) {
      throw new Error(`beat ${i} needs a ref (view hands one out per control), a point to move to, or find, for a control that only appears once the take is under way`);
    }
    if (named.length > 1) throw new Error(`beat ${i} names ${nameList(named)}; give one`);
    if (pointGiven) {
      const action = beat.action ?? "dwell";
      if (!["click", "dwell", "drag"].includes(action)) throw new Error(`beat ${i} is a point, so it can only click, dwell or drag`);
      if (action === "drag" && !finitePoint(beat.to)) throw new Error(`beat ${i} is a drag, so it needs a 'to' point to drag towards`);
      return { ...base, kind: "point", action, point: { x: beat.point.x, y: beat.point.y }, ...(action === "drag" ? { to: { ...beat.to } } : {}) };
    }
    if (beat.action === "drag") throw new Error(`beat ${i} is a drag, which starts from a point rather than a control`);
    const action = beat.action ?? "click";
    if (!["click", "dwell", "drag"].includes(action)) throw new Error(`beat ${i} has unknown action '${action}'`);
    if (find !== null) {
      if (i === 0) throw new Error("beat 0 has no frame to choose from; use a ref or point from preparation, then find controls revealed by an earlier beat");
      return { ...base, kind: "find", action, find };
    }
    return { ...base, kind: "ref", action, ref: beat.ref };
  });
}

function coveringRect(targets) {
  const rects = targets.map((t) => t.window?.bounds).filter((b) => b && [b.x, b.y, b.width, b.height].every(finite));
  if (rects.length === 0) return null;
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return { x, y, width: Math.max(...rects.map((r) => r.x + r.width)) - x, height: Math.max(...rects.map((r) => r.y + r.height)) - y };
}

const nativeWindow = (t) => t.activation === "accessibility" && Number.isInteger(t.window?.ownerPid) && t.window.ownerPid > 0;

// Fills a resolved beat's window fields from its target.
function onTarget(beat, target, activation) {
  beat.surface = target.surface;
  beat.windowTitle = target.window?.title ?? null;
  beat.windowLabel = target.window?.windowLabel ?? null;
  beat.instanceId = target.instanceId ?? null;
  beat.activation = activation;
  beat.ownerPid = activation === "self" ? null : target.window?.ownerPid ?? null;
}

function resolveKnownBeats(classified, snapshot, registry) {
  for (const beat of classified) {
    if (beat.kind === "ref") {
      const { target, control } = registry.resolve(snapshot.snapshotId, beat.ref);
      const screen = control.bounds?.screen;
      if (!screen || ![screen.x, screen.y, screen.width, screen.height].every(finite)) {
        throw new Error(`beat ${beat.index} (${beat.ref}) has no screen position; run view again`);
      }
      if (target.activation !== "self" && target.activation !== "accessibility") {
        throw new Error(`beat ${beat.index} (${beat.ref}) is on ${target.surface}, which compose cannot drive yet. Only Framewell's own surfaces and Accessibility-driven native windows are supported; ${target.activation} lanes are still being built.`);
      }
      onTarget(beat, target, target.activation);
      beat.controlId = control.controlId;
      beat.point = centre(screen);
      beat.label ??= control.controlId;
    } else if (beat.kind === "point") {
      const target = snapshot.targets.find((t) => nativeWindow(t) && t.window.bounds && inside(beat.point, t.window.bounds));
      if (beat.action === "click" && !target) {
        throw new Error(`beat ${beat.index} clicks at (${whole(beat.point.x)},${whole(beat.point.y)}), which is not inside a native window in this snapshot; a bare point can only dwell there. Click a point inside the prepared window, or a ref`);
      }
      if (target) onTarget(beat, target, "native-point");
      beat.label ??= beat.action === "dwell" ? "move" : `${beat.action} at point`;
    }
  }
  for (const beat of classified) {
    if (beat.kind !== "type") continue;
    let before = null;
    for (let j = beat.index - 1; j >= 0; j -= 1) {
      const k = classified[j].kind;
      if (k === "key" || k === "type") continue;
      before = k === "find" ? null : classified[j];
      break;
    }
    if (!before || !(before.ownerPid > 0)) {
      throw new Error(`beat ${beat.index} types text, but the beat before it is not on a native window; click or dwell inside the window first`);
    }
  }
  if (!classified.some((b) => b.kind === "ref" || b.kind === "point")) {
    throw new Error("compose needs at least one ref or point to know where to film; a take made only of find beats has no frame to choose from");
  }
}

// The frame of the take: its recording-start arguments, rectangle, description and warning.
export async function resolveCaptureFrame(client, capture, points) {
  const live = await client.discoverLiveInstances();
  if (live.length === 0) throw new Error(NO_INSTANCE);
  const view = await client.bridgeCallForInstance(live[0].instanceId, "agent-ui-view",
    { windows: [], includeOffscreen: false, controls: false, exactBackingScale: false });
  const displays = Array.isArray(view?.displays) ? view.displays : [];
  let window = null;
  if (capture?.targetId !== undefined) {
    const { targets } = await enumerateTargets(client, { controls: false });
    const found = targets.find((t) => t.window.id === capture.targetId && t.window.onScreen);
    if (!found) throw new Error(`capture.targetId ${capture.targetId} is not an on-screen window; run view again`);
    window = found.window;
  }
  const isolatedId = await findIsolatedDisplayId(client);
  const isolated = isolatedId === null ? null : displays.find((d) => d.displayId === isolatedId) ?? null;
  if (capture?.area) {
    const a = capture.area;
    return { args: { area: a }, rect: { ...a }, description: `area ${whole(a.width)}x${whole(a.height)}`, isolated: false };
  }
  if (window) {
    return { args: { targetId: window.id }, rect: { ...window.bounds }, description: `window "${window.title ?? ""}"`, isolated: false };
  }
  let display;
  let chosen = false;
  if (capture?.displayIndex !== undefined) {
    display = displays.find((d) => d.displayIndex === capture.displayIndex);
    if (!display) throw new Error(`capture.displayIndex ${capture.displayIndex} is not a live display`);
    chosen = true;
  } else if (isolated) {
    display = isolated;
  } else {
    for (const p of points) {
      display = displays.find((d) => d.area && inside(p, d.area));
      if (display) break;
    }
    if (!display) throw new Error("No display contains the first beat; name capture.displayIndex or capture.targetId");
  }
  const onIsolated = isolated !== null && display.displayIndex === isolated.displayIndex;
  const frame = {
    args: { displayIndex: display.displayIndex }, rect: { ...display.area },
    description: onIsolated ? `the isolated capture display (${display.displayIndex})` : `display ${display.displayIndex}`,
    isolated: onIsolated,
  };
  if (!onIsolated && !chosen) frame.warning = SHARED_DISPLAY_WARNING;
  return frame;
}

function frameText(frame) {
  const r = frame.rect;
  return `${frame.description} being recorded (${whole(r.x)},${whole(r.y)} ${whole(r.width)}x${whole(r.height)})`;
}

function checkRecordingControls(beats, recorderId, verb) {
  for (const beat of beats) {
    if (beat.action !== "click" || !RECORDING_CONTROLS.has(beat.controlId) || beat.instanceId !== recorderId) continue;
    const who = recorderId ? ` (${recorderId})` : "";
    throw new Error(`Refusing to ${verb}: beat "${beat.label}" presses ${beat.controlId} on the same Framewell process that is filming this take${who}, which would start a second recording over this one. Launch a second Framewell, run view again so the beat names that instance's control, and pass recordWith with the instanceId of the process that should hold the camera.`);
  }
}

function problemsText(head, problems) {
  return [head, ...problems.map((p) => `  ${p}`)].join("\n");
}

// Controls called `find.controlId` whose centre lies in the frame.
function findMatches(targets, find, frameRect) {
  const matches = [];
  for (const target of targets) {
    if (target.activation !== "self" && target.activation !== "accessibility") continue;
    if (find.surface !== undefined && target.surface !== find.surface) continue;
    if (find.instanceId !== undefined && target.instanceId !== find.instanceId) continue;
    for (const control of target.controls ?? []) {
      const s = control.bounds?.screen;
      if (control.controlId === find.controlId && s && inside(centre(s), frameRect)) matches.push({ target, control });
    }
  }
  return matches;
}

const folderOf = (answer) => answer?.projectDir ?? answer?.projectFolder ?? answer?.projectPath ?? answer?.filePath ?? null;

// The walk of another process's accessible tree has a short deadline that a busy machine misses:
// a look then answers a window with none or only some of its controls. Refs that do not hold are
// looked at again, a few times, before the take is refused.
const REF_LOOKS = 4;
const REF_LOOK_PAUSE_MS = 150;

async function liveRefProblems(client, snapshot, refs) {
  for (let look = 1; ; look += 1) {
    const { targets } = await enumerateTargets(client, { controlsWithin: coveringRect(snapshot.targets), exactBackingScale: false });
    const problems = diffRefs(snapshot, targets, refs);
    if (problems.length === 0 || look === REF_LOOKS) return problems;
    await sleepFor(REF_LOOK_PAUSE_MS);
  }
}

// `compose`: ctx = { client, registry, workflow }.
export async function compose(args, ctx) {
  const { client, registry } = ctx;
  const workflow = ctx.workflow ?? {};
  if (typeof args.snapshotId !== "string" || args.snapshotId.length === 0) throw new Error("compose needs the snapshotId that view returned");
  const mode = args.output?.mode;
  if (mode === "editor" || mode === "video") throw new Error(`compose output.mode ${mode} is not available yet`);
  if (!Array.isArray(args.beats) || args.beats.length === 0) throw new Error("compose needs at least one beat");
  const snapshot = registry.get(args.snapshotId);
  const beats = classifyBeats(args.beats);

  const refBeats = beats.filter((b) => b.kind === "ref");
  if (refBeats.length > 0) {
    const problems = await liveRefProblems(client, snapshot, refBeats.map((b) => b.ref));
    if (problems.length > 0) throw new Error(problemsText("Refusing to film: what is on screen no longer matches this snapshot.", problems));
  }
  resolveKnownBeats(beats, snapshot, registry);
  const known = beats.filter((b) => b.point);
  const frame = await resolveCaptureFrame(client, args.capture, known.map((b) => b.point));
  for (const beat of known) {
    for (const p of [beat.point, beat.to].filter(Boolean)) {
      if (!inside(p, frame.rect)) {
        throw new Error(`Refusing to film: beat "${beat.label}" is at (${whole(p.x)},${whole(p.y)}), outside the ${frameText(frame)}. Either film a capture that contains it, or move the window with place.`);
      }
    }
  }
  const recorderId = typeof args.recordWith === "string" && args.recordWith.trim().length > 0
    ? (await client.requireInstanceById(args.recordWith)).instanceId
    : (await client.requireSelectedInstance()).instanceId;
  checkRecordingControls(known, recorderId, "film");

  return film({ args, ctx, workflow, snapshot, beats, frame, recorderId });
}

async function film({ args, ctx, workflow, snapshot, beats, frame, recorderId }) {
  const { client } = ctx;
  const call = (instanceId, command, commandArgs, timeoutMs) => client.bridgeCallForInstance(instanceId, command, commandArgs, timeoutMs);
  let cancelled = false;
  const checkCancel = () => {
    if (cancelled) throw new Error("compose was cancelled");
  };
  // Sleeps to an absolute moment, checking for a cancel every 40 ms.
  const sleepUntil = async (epochMs) => {
    for (;;) {
      checkCancel();
      const left = epochMs - Date.now();
      if (left <= 0) return;
      await sleepFor(Math.min(left, 40));
    }
  };

  const filmsOther = beats.some((b) => b.kind === "find") || beats.some((b) => b.instanceId && b.instanceId !== recorderId);
  const segments = [];
  for (const beat of beats) {
    if (beat.index === 0 || beat.kind === "find") segments.push([]);
    segments.at(-1).push(beat);
  }
  const subjects = [...new Set(snapshot.targets.filter((t) => t.activation === "self" && t.instanceId).map((t) => t.instanceId))];
  const shadowed = new Set();
  const shadowedInstances = [];
  const segmentWaits = [];
  const performed = [];

  const startArgs = { ...frame.args, fps: args.fps ?? 60, recordSelf: true };
  if (filmsOther) startArgs.recordOtherFramewellInstances = true;
  startArgs.isolatePhysicalInputTelemetry = true;
  workflow.recordingWorkflowActive = true;
  workflow.phaseText = "Filming the take";
  const previousCancel = workflow.cancelRunningTake;
  const previousShutdown = workflow.shutdownWorkflow;
  let finished;
  const done = new Promise((resolve) => {
    finished = resolve;
  });
  workflow.cancelRunningTake = async () => {
    cancelled = true;
  };
  // A server shutting down cancels the take and waits for its stop and restores.
  workflow.shutdownWorkflow = async () => {
    cancelled = true;
    await done;
  };

  let failure = null;
  let started = false;
  try {
    await call(recorderId, "recording-start", startArgs);
    started = true;
    let previous = null; // the last resolved beat
    let endPoint = null;
    for (let s = 0; s < segments.length; s += 1) {
      const segment = segments[s];
      let look = null;
      if (s > 0) look = await lookForSegment(client, segment, frame, recorderId, s, segmentWaits, checkCancel);
      for (const beat of segment) {
        if (beat.kind === "find") resolveFind(beat, look, frame);
        else if (beat.kind === "key" || beat.kind === "type") {
          if (!previous) throw new Error(`beat ${beat.index} is a keystroke with nothing before it; move the cursor somewhere first`);
          for (const k of ["surface", "windowTitle", "windowLabel", "instanceId", "ownerPid"]) beat[k] = previous[k];
          beat.point = { ...(previous.to ?? previous.point) };
          if (beat.kind === "type" && !(beat.ownerPid > 0)) {
            throw new Error(`beat ${beat.index} types text, but the beat before it is not on a native window`);
          }
          beat.activation = beat.ownerPid > 0 ? "native-point" : previous.activation;
          beat.label ??= beat.kind === "key" ? `press ${beat.key}` : `type ${JSON.stringify([...beat.text].slice(0, 24).join(""))}`;
        }
        previous = beat;
      }
      if (s > 0) {
        const refs = segment.filter((b) => b.kind === "ref").map((b) => b.ref);
        const problems = diffRefs(snapshot, look.targets, refs);
        if (problems.length > 0) throw new Error(problemsText("Refusing to continue: the screen changed under this take.", problems));
      }
      for (const beat of segment) {
        for (const p of [beat.point, beat.to].filter(Boolean)) {
          if (!inside(p, frame.rect)) {
            throw new Error(`Refusing to continue: "${beat.label}" resolved to (${whole(p.x)},${whole(p.y)}), outside the ${frame.description} being recorded.`);
          }
        }
      }
      checkRecordingControls(segment, recorderId, "continue");

      const o = frame.rect;
      const local = segment.map((b) => ({
        index: b.index, action: b.action, ref: b.ref, label: b.label, dwellMs: b.dwellMs, text: b.text,
        point: { x: b.point.x - o.x, y: b.point.y - o.y }, ...(b.to ? { to: { x: b.to.x - o.x, y: b.to.y - o.y } } : {}),
      }));
      const plan = beatsToGestures(local, { startPoint: endPoint, bounds: { width: o.width, height: o.height }, idPrefix: `seg${s}` });
      endPoint = plan.endPoint;
      const gestures = nativeGestures(plan.gestures);
      const startEpochMs = Date.now() + (s === 0 ? args.armLeadMs ?? 700 : FOLLOW_ON_LEAD_MS);
      await call(recorderId, "recording-pointer-choreography-start", { startEpochMs, gestures });

      const shadowTo = new Set([...segment.map((b) => b.instanceId).filter(Boolean), ...subjects]);
      shadowTo.delete(recorderId);
      await Promise.all([...shadowTo].map(async (instanceId) => {
        try {
          await call(instanceId, "agent-shadow-pointer", { startEpochMs, origin: { x: o.x, y: o.y }, gestures });
          shadowed.add(instanceId);
          shadowedInstances.push({ instanceId, armed: true, error: null });
        } catch (error) {
          shadowedInstances.push({ instanceId, armed: false, error: errorText(error) });
        }
      }));

      const first = segment[0];
      const activity = {
        subject: first.windowTitle ?? first.surface ?? null, startEpochMs,
        beats: plan.gestures.map((g) => ({ atMs: g.atMs, label: segment.find((b) => b.index === g.beatIndex)?.label ?? null })),
      };
      const announced = new Set([recorderId, ...segment.map((b) => b.instanceId).filter(Boolean)]);
      await Promise.all([...announced].map((id) => call(id, "agent-activity", activity).catch(() => {})));

      const pending = [];
      for (const activation of plan.activations) {
        const beat = segment.find((b) => b.index === activation.index);
        const deadline = startEpochMs + activation.atMs;
        await sleepUntil(deadline - RELEASE_EARLY_MS);
        pending.push(activate(call, beat, activation, deadline, recorderId, frame, sleepUntil));
      }
      await Promise.all(pending);
      await sleepUntil(startEpochMs + plan.totalMs);
      for (const beat of segment) {
        performed.push({
          index: beat.index, segment: s, ref: beat.ref ?? null, found: beat.kind === "find" ? beat.find.controlId : null,
          controlId: beat.controlId ?? null, action: beat.action, label: beat.label, atMs: plan.gestures.find((g) => g.beatIndex === beat.index)?.atMs ?? null,
          point: { x: beat.point.x, y: beat.point.y },
        });
      }
    }
    await sleepUntil(Date.now() + (args.tailMs ?? TAIL_MS));
  } catch (error) {
    failure = error;
  } finally {
    workflow.phaseText = "Saving the recording";
  }

  try {
    if (!started) throw failure;
    const stopped = await stopTake(call, { recorderId, shadowed, subjects, failed: failure !== null, openEditor: args.openEditor === true });
    if (failure !== null) {
      const folder = folderOf(stopped.answer);
      throw new Error(`${errorText(failure)}${folder ? `; recording preserved at ${folder}` : ""}`);
    }
    if (stopped.error !== null) throw new Error(stopped.error);
    const record = {
      ...stopped.answer, snapshotId: snapshot.snapshotId, beats: performed, segments: segments.length, recordedBy: recorderId,
      capture: frame.description,
    };
    if (frame.isolated) record.isolatedDisplay = true;
    record.shadowedInstances = shadowedInstances;
    record.segmentWaits = segmentWaits;
    record.restored = stopped.restored;
    if (stopped.restoreFailed) record.cleanupWarning = CLEANUP_WARNING;
    if (frame.warning) record.warning = frame.warning;
    record.pointerControl = "drawn-cursor-only";
    record.note = NOTE;
    return record;
  } finally {
    workflow.recordingWorkflowActive = false;
    workflow.phaseText = null;
    workflow.cancelRunningTake = previousCancel;
    workflow.shutdownWorkflow = previousShutdown;
    finished();
  }
}

// Looks at the frame until every find of the segment resolves, at most FIND_LOOKS times.
async function lookForSegment(client, segment, frame, recorderId, s, segmentWaits, checkCancel) {
  const finds = segment.filter((b) => b.kind === "find");
  const recorderNamed = segment.some((b) => (b.kind === "ref" && b.instanceId === recorderId) || (b.kind === "find" && b.find.instanceId === recorderId));
  const waitStarted = Date.now();
  let lookingMs = 0;
  let slowest = null;
  let look = null;
  let looks = 0;
  for (;;) {
    checkCancel();
    const lookStarted = Date.now();
    look = await enumerateTargets(client, {
      controlTimeoutMs: FIND_CONTROL_TIMEOUT_MS, controlsWithin: frame.rect, exactBackingScale: false,
      skipInstanceIds: recorderNamed ? [] : [recorderId],
    });
    looks += 1;
    const took = Date.now() - lookStarted;
    lookingMs += took;
    if (slowest === null || took > slowest.ms) slowest = { ms: took, timing: look.timing };
    if (finds.every((b) => findMatches(look.targets, b.find, frame.rect).length > 0) || looks >= FIND_LOOKS) break;
    await sleepFor(FIND_LOOK_GAP_MS);
  }
  segmentWaits.push({
    segment: s, waitingFor: finds.map((b) => b.find.controlId), looks, totalMs: Date.now() - waitStarted, lookingMs, slowestLook: slowest,
  });
  return look;
}

function resolveFind(beat, look, frame) {
  const matches = findMatches(look.targets, beat.find, frame.rect);
  if (matches.length === 0) {
    throw new Error(`Refusing to film: beat ${beat.index} looked for "${beat.find.controlId}" in the ${frame.description} being recorded and it is not there. A control nobody can see cannot be filmed being used; check that the beat before this one reveals it.`);
  }
  if (matches.length > 1) {
    throw new Error(`Refusing to film: beat ${beat.index} found ${matches.length} controls called "${beat.find.controlId}" in frame (${matches.map((m) => m.target.surface).join(", ")}). Name surface or instanceId alongside it.`);
  }
  const { target, control } = matches[0];
  onTarget(beat, target, target.activation);
  beat.controlId = control.controlId;
  beat.point = centre(control.bounds.screen);
  beat.label ??= control.controlId;
}

// One activation, released RELEASE_EARLY_MS before `deadline`; the surface lane waits for the moment itself.
async function activate(call, beat, activation, deadline, recorderId, frame, sleepUntil) {
  const owner = beat.instanceId ?? recorderId;
  if (activation.kind === "click" && beat.activation === "self") {
    await call(owner, "ui-activate", { windowLabel: beat.windowLabel, controlId: beat.controlId, atEpochMs: deadline });
    return;
  }
  if (activation.kind === "drag" && beat.activation !== "native-point") return;
  await sleepUntil(deadline);
  if (activation.kind === "drag") {
    await call(recorderId, "agent-post-drag", { pid: beat.ownerPid, from: beat.point, to: beat.to, durationMs: activation.durationMs });
  } else if (activation.kind === "type") {
    await call(recorderId, "agent-post-text", { pid: beat.ownerPid, text: beat.text, intervalMs: TYPE_INTERVAL_MS });
  } else if (activation.kind === "key") {
    if (beat.ownerPid > 0) await call(recorderId, "agent-post-key", { pid: beat.ownerPid, chord: beat.key });
    else {
      const key = surfaceKey(beat.key);
      const to = [...new Set([owner, recorderId])];
      await Promise.all(to.map((id) => call(id, "agent-key", key)));
    }
  } else if (beat.activation === "native-point") {
    await call(recorderId, "agent-post-click", { pid: beat.ownerPid, x: beat.point.x, y: beat.point.y });
  } else if (beat.activation === "accessibility") {
    const press = { pid: beat.ownerPid, x: beat.point.x, y: beat.point.y };
    try {
      await call(recorderId, "agent-ax-press", press);
    } catch (error) {
      try {
        await call(recorderId, "agent-post-click", press);
      } catch {
        throw error;
      }
    }
  }
}

// The one stop of a take; restores run even when the stop failed.
async function stopTake(call, { recorderId, shadowed, subjects, failed, openEditor }) {
  await Promise.all([...shadowed].map((id) => call(id, "agent-shadow-pointer-clear", {}).catch(() => {})));
  let answer = null;
  let error = null;
  try {
    answer = await call(recorderId, "recording-stop", { openEditor: openEditor && !failed });
  } catch (e) {
    error = errorText(e);
  }
  const failedNow = failed || error !== null;
  const restoreTo = [...new Set([recorderId, ...shadowed, ...subjects])];
  let restoreFailed = false;
  const restored = await Promise.all(restoreTo.map(async (instanceId) => {
    try {
      const result = await call(instanceId, "agent-restore-scene", { cancelCaptureSelection: failedNow });
      if (Array.isArray(result?.restored) && result.restored.some((r) => r && r.restored === false)) restoreFailed = true;
      return { instanceId, result };
    } catch (e) {
      restoreFailed = true;
      return { instanceId, error: errorText(e) };
    }
  }));
  return { answer, error, restored, restoreFailed };
}
