// Documentation takes: one spec of up to three tracks (editor script, pointer track,
// external actions) preflighted, armed on one future start time, filmed on the isolated display
// (or as telemetry) and finished with a manifest in the saved project.
import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readFile, rename, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { writeAtomically } from "./computer-use.mjs";
import { findVideoTool } from "./media-mask-tools.mjs";
import {
  MAX_LEAD_MS, armLead, attestExternalEnvironment, attestInputIsolation, attestIsolatedDisplay, checkPointerLinks, editorWindowProfile,
} from "./documentation-take-checks.mjs";
import { gestureTiming, readTakeSpec } from "./documentation-take-spec.mjs";

export const MANIFEST_NAME = "documentation-take-manifest.json";
export const PLATE_EVIDENCE_NAME = "documentation-visual-plate.json";
const EXACT_WINDOW = "unattended documentation requires capture.targetId for one exact window on the active isolated display; display/area defaults and physical-display fallback are forbidden";
const ENDED = new Set(["completed", "failed", "cancelled"]);
const TRACK_LIVE = new Set(["armed", "running"]);
const errorText = (error) => (error instanceof Error ? error.message : String(error));

class Aborted extends Error {}

function inside(rect, area) {
  return rect && area && rect.x >= area.x && rect.y >= area.y && rect.x + rect.width <= area.x + area.width && rect.y + rect.height <= area.y + area.height;
}

// The exact window of the capture among the recorder's sources, on display `displayId`.
function findWindow(capture, sources, displayId) {
  const display = (sources?.displays ?? []).find((d) => d.displayId === displayId);
  const targets = Array.isArray(sources?.targets) ? sources.targets : [];
  let found = [];
  if (capture.targetId !== undefined) found = targets.filter((t) => t.id === capture.targetId);
  else if (capture.appName !== undefined || capture.titleContains !== undefined) {
    found = targets.filter((t) => (capture.appName === undefined || String(t.app_name).toLowerCase() === capture.appName.toLowerCase())
      && (capture.titleContains === undefined || String(t.title).toLowerCase().includes(capture.titleContains.toLowerCase())));
  }
  const target = found.length === 1 ? found[0] : null;
  if (!display || !target || target.displayId !== displayId || !inside(target.bounds, display.area)) throw new Error(EXACT_WINDOW);
  return target;
}
const windowFacts = (t) => ({ id: t.id, title: t.title, ownerPid: t.owner_pid, pixelWidth: t.pixelWidth, pixelHeight: t.pixelHeight, backingScale: t.backingScale, bounds: t.bounds });

function run(tool, args) {
  return new Promise((resolve, reject) => {
    execFile(tool, args, { maxBuffer: 16 * 1024 * 1024 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${basename(tool)} failed: ${String(stderr).trim() || error.message}`));
      else resolve(String(stdout));
    });
  });
}

// Frame count, duration (s) and size of a video's first stream.
async function probeVideo(ffprobe, path) {
  const out = JSON.parse(await run(ffprobe, ["-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
    "stream=nb_read_frames,width,height:format=duration", "-of", "json", path]));
  const s = out.streams?.[0] ?? {};
  return { frames: Number(s.nb_read_frames), width: s.width, height: s.height, durationS: Number(out.format?.duration) };
}

export function createDocumentationTakes({ client, workflow = {}, clock = { now: Date.now, sleep }, env = process.env, tempDir = tmpdir(), pid = process.pid }) {
  const jobs = new Map();
  const reservations = new Map();
  let seq = 0;
  const call = (instanceId, command, args) => client.bridgeCallForInstance(instanceId, command, args, client.settings.coordinatorBridgeTimeoutMs);

  async function resolveInstances(take) {
    const live = await client.discoverLiveInstances();
    const liveIds = new Set(live.map((i) => i.instanceId));
    let fallback = null;
    if (take.editorInstanceId === undefined || take.recorderInstanceId === undefined) {
      const listed = await client.listFramewellInstances();
      fallback = listed.selectedInstanceId ?? (live.length === 1 ? live[0].instanceId : null);
    }
    const recorder = take.recorderInstanceId ?? take.editorInstanceId ?? fallback;
    const editor = take.editorInstanceId ?? recorder;
    if (recorder === null) throw new Error("documentation take needs recorderInstanceId: several Framewell instances run and none is selected");
    for (const id of new Set([editor, recorder])) {
      if (!liveIds.has(id)) throw new Error(`Framewell instance '${id}' is not running. Call framewell_list_instances for live IDs.`);
    }
    return { editorInstanceId: editor, recorderInstanceId: recorder, sameInstance: editor === recorder };
  }

  const editorArgs = (take, extra) => (take.editorWindowLabel === undefined ? extra : { ...extra, editorWindowLabel: take.editorWindowLabel });

  // Preflight: answers the public record and the facts the run needs.
  async function preflightTake(spec) {
    const startedAt = clock.now();
    const take = { ...readTakeSpec(spec), specSource: spec };
    const instances = await resolveInstances(take);
    const recorder = instances.recorderInstanceId;
    const mode = take.capture.mode;
    const facts = { take, instances, isolation: { preflight: null }, lead: take.armLeadMs };
    if (take.isolation.kind === "framewell-virtual-display" && mode !== "telemetry") {
      facts.isolation.preflight = attestIsolatedDisplay(await call(recorder, "virtual-capture-display-status", {}), "preflight isolated display");
      facts.displayId = facts.isolation.preflight.displayId;
    } else if (take.isolation.kind === "external-isolated-environment") {
      facts.isolation.preflight = attestExternalEnvironment(take.isolation, clock.now(), clock.now() + MAX_LEAD_MS + take.durationMs);
      facts.displayId = take.isolation.displayId;
    }
    if (take.editorScript !== undefined) {
      const before = clock.now();
      const answer = await call(instances.editorInstanceId, "choreography-preflight", editorArgs(take, { script: take.editorScript }));
      if (answer?.ready !== true || typeof answer.scriptHash !== "string" || answer.scriptHash === "") {
        throw new Error("editor choreography preflight did not return a ready script hash");
      }
      facts.scriptHash = answer.scriptHash;
      facts.editorPreflight = answer;
      facts.authoredArmLeadMs = take.armLeadMs;
      facts.lead = armLead(take.armLeadMs, clock.now() - before);
    }
    if (take.externalActionTrack !== undefined) {
      const answer = await call(recorder, "external-action-choreography-preflight", { track: take.externalActionTrackSource });
      if (answer?.ready !== true || typeof answer.trackHash !== "string" || answer.actionCount !== take.externalActionTrack.actions.length) {
        throw new Error("external action preflight did not return a ready track hash for every action");
      }
      const d = answer.delivery ?? {};
      if (!(d.globalEvents === false && d.hardwareCursorMovement === false && d.applicationActivation === false && d.windowRaise === false)) {
        throw new Error("external action delivery is not isolated from the user's desktop");
      }
      facts.external = answer;
    }
    await resolveCaptureInto(facts);
    const links = take.externalActionTrack === undefined ? [] : checkPointerLinks({
      track: take.externalActionTrack, pointerTrack: take.pointerTrack, targets: facts.external.targets, area: facts.area,
      capturedWindowId: facts.window?.id ?? null,
    });
    facts.links = links;
    facts.lead = armLead(facts.lead, clock.now() - startedAt);
    facts.record = {
      ready: true, schemaVersion: take.schemaVersion, takeId: take.id, scriptHash: facts.scriptHash ?? null, durationMs: take.durationMs,
      authoredArmLeadMs: take.armLeadMs, armLeadMs: facts.lead, preflightDurationMs: clock.now() - startedAt,
      editorScriptDurationMs: take.editorScript?.durationMs ?? null, pointerGestureCount: take.pointerTrack?.gestures.length ?? 0,
      externalActionCount: take.externalActionTrack?.actions.length ?? 0, externalTrackHash: facts.external?.trackHash ?? null,
      instances, capture: facts.capturePlan, backgroundSafe: take.capture.openEditorOnStop !== true, isolation: facts.isolation.preflight,
      inputTelemetryIsolation: {
        required: true, pointerCollectionMode: "authored-only", keyCollectionMode: mode === "telemetry" || mode === "editor-telemetry" ? "disabled" : "authored-only",
        affectsOperatingSystemInput: false,
      },
      externalDelivery: facts.external?.delivery ?? null, externalPointerLinks: links,
    };
    return facts;
  }

  async function resolveCaptureInto(facts) {
    const { take } = facts;
    const c = take.capture;
    const recorder = facts.instances.recorderInstanceId;
    if (c.mode === "telemetry") {
      facts.start = { command: "recording-start-telemetry", args: { width: c.width, height: c.height, fps: c.fps } };
      facts.area = { x: 0, y: 0, width: c.width, height: c.height };
    } else {
      const sources = await call(recorder, "recording-list-sources", {});
      const target = findWindow(c, sources, facts.displayId);
      facts.window = windowFacts(target);
      const isolation = { isolatePhysicalInputTelemetry: true, expectedIsolatedDisplayId: facts.displayId };
      if (c.mode === "screen") {
        facts.start = { command: "recording-start", args: { targetId: target.id, fps: c.fps, audioSource: c.audioSource, showCursor: c.showCursor, recordOtherFramewellInstances: c.recordOtherFramewellInstances, ...isolation } };
        facts.area = { ...target.bounds };
      } else {
        const { profile, area } = editorWindowProfile(target, c.backgroundCaptureProfile);
        facts.profile = profile;
        facts.area = area;
        facts.start = c.mode === "editor-window"
          ? { command: "recording-start", args: { targetId: target.id, fps: 60, audioSource: "None", showCursor: false, recordOtherFramewellInstances: true, ...isolation } }
          : { command: "recording-start-telemetry", args: { width: profile.logicalWidth, height: profile.logicalHeight, fps: 60 } };
      }
    }
    facts.capturePlan = { mode: c.mode, command: facts.start.command, startArgs: facts.start.args, area: facts.area, window: facts.window ?? null, profile: facts.profile ?? null, openEditorOnStop: c.openEditorOnStop };
  }

  // ---- Jobs ----

  function publicJob(job) {
    return {
      jobId: job.jobId, takeId: job.takeId, phase: job.phase, createdAtEpochMs: job.createdAtEpochMs, clockEpochMs: job.clockEpochMs,
      recordingLeadInMs: job.recordingLeadInMs, editorJobId: job.editorJobId, editorPhase: job.editorPhase, editorStatus: job.editorStatus,
      pointerJobId: job.pointerJobId, pointerPhase: job.pointerPhase, pointerGestureCount: job.pointerGestureCount, pointerResults: job.pointerResults,
      pointerRuntimeAttestations: job.pointerRuntimeAttestations, externalJobId: job.externalJobId, externalPhase: job.externalPhase,
      externalActionCount: job.externalActionCount, externalResults: job.externalResults, capture: job.capture, isolation: job.isolation,
      runtimeIsolationAttestation: job.runtimeIsolationAttestation, postStartIsolationAttestation: job.postStartIsolationAttestation,
      inputTelemetryIsolation: job.inputTelemetryIsolation, result: job.result, error: job.error, cancellationRequested: job.cancellationRequested,
    };
  }

  function find(jobId) {
    const job = jobs.get(jobId);
    if (!job) throw new Error(`documentation take job ${jobId} was not found`);
    return job;
  }

  async function start(spec) {
    const facts = await preflightTake(spec);
    const ids = [...new Set([facts.instances.editorInstanceId, facts.instances.recorderInstanceId])];
    for (const id of ids) if (reservations.has(id)) throw new Error(`Framewell instance ${id} is already reserved by ${reservations.get(id)}`);
    if ([...jobs.values()].some((j) => !ENDED.has(j.phase))) throw new Error("another documentation take is already active in this MCP coordinator");
    const jobId = `documentation-take-${pid}-${clock.now()}-${++seq}`;
    for (const id of ids) reservations.set(id, jobId);
    const job = {
      jobId, takeId: facts.take.id, phase: "preflighted", createdAtEpochMs: clock.now(), clockEpochMs: null, recordingLeadInMs: null,
      editorJobId: null, editorPhase: null, editorStatus: null, pointerJobId: null, pointerPhase: null,
      pointerGestureCount: facts.take.pointerTrack?.gestures.length ?? 0, pointerResults: [], pointerRuntimeAttestations: [],
      externalJobId: null, externalPhase: null, externalActionCount: facts.take.externalActionTrack?.actions.length ?? 0, externalResults: [],
      capture: facts.capturePlan, isolation: facts.isolation.preflight, runtimeIsolationAttestation: null, postStartIsolationAttestation: null,
      inputTelemetryIsolation: null, result: null, error: null, cancellationRequested: false, aborted: false, reserved: ids,
      recorderInstanceId: facts.instances.recorderInstanceId,
    };
    jobs.set(jobId, job);
    workflow.documentationTakeId = jobId;
    const answer = publicJob(job);
    // The final phase shows only once the manifest is written and the instances are free.
    job.done = runJob(job, facts).catch((error) => {
      job.error ??= errorText(error);
      return "failed";
    }).then((ending) => {
      for (const id of job.reserved) if (reservations.get(id) === jobId) reservations.delete(id);
      if (workflow.documentationTakeId === jobId) workflow.documentationTakeId = null;
      job.phase = ending;
    });
    return answer;
  }

  // Sleeps `ms`, ending early with Aborted once the job is cancelled.
  async function pause(job, ms) {
    if (job.aborted) throw new Aborted("documentation take was cancelled");
    await clock.sleep(ms);
    if (job.aborted) throw new Aborted("documentation take was cancelled");
  }

  async function attestRuntime(job, facts, stage) {
    const recorder = facts.instances.recorderInstanceId;
    const out = { stage };
    if (facts.take.isolation.kind === "framewell-virtual-display" && facts.take.capture.mode !== "telemetry") {
      out.display = attestIsolatedDisplay(await call(recorder, "virtual-capture-display-status", {}), `${stage} isolated display`);
      if (out.display.displayId !== facts.displayId) throw new Error(`${stage} isolated display changed after preflight`);
    } else if (facts.take.isolation.kind === "external-isolated-environment") {
      out.environment = attestExternalEnvironment(facts.take.isolation, clock.now(), clock.now() + facts.take.durationMs + facts.lead);
    }
    if (facts.window) {
      const target = findWindow({ targetId: facts.window.id }, await call(recorder, "recording-list-sources", {}), facts.displayId);
      const now = windowFacts(target);
      for (const key of ["title", "ownerPid", "pixelWidth", "pixelHeight", "backingScale"]) {
        if (now[key] !== facts.window[key]) throw new Error(`${stage} exact isolated target changed after preflight`);
      }
      if (facts.profile) editorWindowProfile(target, facts.profile);
      out.window = now;
    }
    return out;
  }

  async function runJob(job, facts) {
    const { take } = facts;
    const mode = take.capture.mode;
    const editor = facts.instances.editorInstanceId;
    const recorder = facts.instances.recorderInstanceId;
    const s = { recording: false, presentation: false, plateRecording: false, platePath: null, stop: null, projectDir: null, iso: {}, editorPlateViewport: null, visualPlate: null, presentationAnswer: null };
    try {
      job.phase = "arming";
      s.iso.prePresentation = await attestRuntime(job, facts, "pre-presentation");
      if (mode === "editor-window") {
        const answer = await call(editor, "editor-capture-presentation", { editorWindow: take.editorWindowLabel, enabled: true });
        s.presentation = true;
        if (!(answer?.presentationMode === "opaque-click-through-below-desktop" && answer.alpha === 1 && answer.hasShadow === false && answer.isKeyWindow === false
          && answer.ignoresMouseEvents === true && answer.windowLevel === answer.expectedWindowLevel && answer.windowId === facts.window.id)) {
          throw new Error("editor capture presentation did not attest an opaque click-through non-focusing window below the desktop");
        }
        s.presentationAnswer = answer;
        await pause(job, 350);
        await attestRuntime(job, facts, "post-presentation");
      }
      s.iso.runtime = await attestRuntime(job, facts, "pre-recording-start");
      job.runtimeIsolationAttestation = s.iso.runtime;
      if (mode === "editor-telemetry") {
        s.platePath = join(tempDir, `${job.jobId}-${randomBytes(6).toString("hex")}-retina-editor-plate.mp4`);
        const answer = await call(editor, "editor-recording-start", {
          editorWindowLabel: take.editorWindowLabel, outputPath: s.platePath, width: facts.profile.encodedWidth, height: facts.profile.encodedHeight,
          fps: 60, overwrite: false, preserveCurrentViewport: true, expectedIsolatedDisplayId: facts.displayId,
        });
        s.plateRecording = true;
        s.plateStartedAtMs = Number.isFinite(answer?.startedAtUnixMs) ? answer.startedAtUnixMs : clock.now();
        if (answer?.recording === false || (answer?.editorWindowLabel !== undefined && answer.editorWindowLabel !== take.editorWindowLabel)) {
          throw new Error("editor plate recording did not start with that editor");
        }
        s.editorPlateViewport = answer;
      }
      const started = await call(recorder, facts.start.command, facts.start.args);
      s.recording = true;
      job.inputTelemetryIsolation = { start: attestInputIsolation(started, mode, "recording start") };
      if (facts.displayId !== undefined && take.isolation.kind === "framewell-virtual-display") {
        const after = await call(recorder, "virtual-capture-display-status", {});
        try {
          attestIsolatedDisplay(after, "post-recording-start isolated display");
        } catch {
          throw new Error("isolated display changed between preflight and recording start");
        }
        if (after.displayId !== facts.displayId) throw new Error("isolated display changed between preflight and recording start");
        s.iso.postRecordingStart = { stage: "post-recording-start", displayId: after.displayId };
        job.postStartIsolationAttestation = s.iso.postRecordingStart;
      }
      const now = clock.now();
      const startEpochMs = Math.ceil(now + facts.lead);
      const recordingStartedAt = mode.startsWith("editor-") && Number.isFinite(started?.startedAtUnixMs) ? started.startedAtUnixMs : now - (started?.elapsedMs ?? 0);
      job.clockEpochMs = startEpochMs;
      job.recordingLeadInMs = startEpochMs - recordingStartedAt;
      s.recordingStartedAt = recordingStartedAt;
      if (take.editorScript !== undefined) {
        const answer = await call(editor, "choreography-start", editorArgs(take, { script: take.editorScript, startEpochMs }));
        // The editor answers its job: the hash stands in the compiled script and the report.
        const armedHash = answer?.scriptHash ?? answer?.compiled?.scriptHash ?? answer?.report?.scriptHash;
        if (armedHash !== facts.scriptHash) throw new Error("editor script changed between preflight and the armed take");
        job.editorJobId = answer.jobId ?? null;
        job.editorPhase = answer.phase ?? "armed";
      }
      job.phase = "armed";
      if (take.pointerTrack !== undefined) {
        const answer = await call(recorder, "recording-pointer-choreography-start", { startEpochMs, coordinateSpace: take.pointerTrack.coordinateSpace, gestures: take.pointerTrack.gestures });
        if (typeof answer?.jobId !== "string") throw new Error("native pointer choreography did not return a jobId");
        job.pointerJobId = answer.jobId;
        job.pointerPhase = answer.phase ?? "armed";
      }
      if (take.externalActionTrack !== undefined) {
        const answer = await call(recorder, "external-action-choreography-start", { startEpochMs, expectedTrackHash: facts.external.trackHash, track: take.externalActionTrackSource });
        if (typeof answer?.jobId !== "string") throw new Error("external action choreography did not return a jobId");
        if (answer.trackHash !== undefined && answer.trackHash !== facts.external.trackHash) throw new Error("external action track hash changed between preflight and the armed take");
        job.externalJobId = answer.jobId;
        job.externalPhase = answer.phase ?? "armed";
      }
      await waitForTracks(job, facts, startEpochMs + take.durationMs + 30000);
      job.phase = "finalizing";
      s.recording = false;
      s.stop = await call(recorder, "recording-stop", { openEditor: take.capture.openEditorOnStop });
      s.projectDir = typeof s.stop?.projectDir === "string" ? s.stop.projectDir : null;
      job.inputTelemetryIsolation.stop = attestInputIsolation(s.stop, mode, "recording stop");
      if (mode === "editor-window") {
        const answer = await call(editor, "editor-capture-presentation", { editorWindow: take.editorWindowLabel, enabled: false });
        s.presentation = false;
        if (answer?.presentationMode !== "transparent-composited-bench") throw new Error("editor capture presentation did not return to the transparent composited bench");
        if (s.stop?.phase !== "saved" || s.projectDir === null) throw new Error("editor-window recording was not saved with a project folder");
      }
      if (mode === "editor-telemetry") {
        s.plateRecording = false;
        await call(editor, "editor-recording-stop", { editorWindowLabel: take.editorWindowLabel });
        if (s.stop?.phase !== "saved" || s.projectDir === null) throw new Error("editor-telemetry recording was not saved with a project folder");
        s.visualPlate = await installPlate(job, facts, s);
      }
      const manifest = {
        schemaVersion: take.schemaVersion, takeId: take.id, scriptHash: facts.scriptHash ?? null, status: "completed", takeSpec: take.specSource,
        clockEpochMs: startEpochMs, recordingStartedAtEpochMs: recordingStartedAt, recordingLeadInMs: job.recordingLeadInMs, plannedDurationMs: take.durationMs,
        capture: facts.capturePlan, isolation: { preflight: facts.isolation.preflight, prePresentation: s.iso.prePresentation, runtime: s.iso.runtime, postRecordingStart: s.iso.postRecordingStart ?? null },
        runtimeCaptureSource: s.iso.runtime.window ?? null, editorCapturePresentation: s.presentationAnswer, editorPlateViewport: s.editorPlateViewport,
        visualPlate: s.visualPlate, inputTelemetryIsolation: job.inputTelemetryIsolation, editor: job.editorStatus, editorRuntimeAttestation: editorAttestation(job),
        pointer: pointerSummary(job), external: externalSummary(job, facts), recording: s.stop,
      };
      if (s.projectDir === null) throw new Error("the recording was not saved with a project folder");
      const manifestPath = join(s.projectDir, MANIFEST_NAME);
      await writeAtomically(manifestPath, `${JSON.stringify(manifest, null, 2)}\n`);
      job.result = { ...manifest, manifestPath };
      return "completed";
    } catch (error) {
      return await cleanUp(job, facts, s, error);
    } finally {
      if (s.platePath) await rm(s.platePath, { force: true }).catch(() => {});
    }
  }

  function editorAttestation(job) {
    const st = job.editorStatus;
    return st ? { jobId: job.editorJobId, phase: job.editorPhase, scriptHash: st.report?.scriptHash ?? st.scriptHash ?? null, maxLatenessMs: st.report?.maxLatenessMs ?? null } : null;
  }
  function pointerSummary(job) {
    if (job.pointerJobId === null) return null;
    const st = job.pointerStatus ?? {};
    const native = job.pointerResults.map((r) => r.nativeLatenessMs).filter(Number.isFinite);
    return {
      jobId: job.pointerJobId, phase: job.pointerPhase, gestureCount: job.pointerGestureCount, maxLatenessMs: st.maxLatenessMs ?? null,
      maxNativeLatenessMs: native.length ? Math.max(...native) : null, maxSampleLatenessMs: st.maxSampleLatenessMs ?? null,
      runtimeAttestations: job.pointerRuntimeAttestations, gestures: job.pointerResults,
    };
  }
  function externalSummary(job, facts) {
    if (job.externalJobId === null) return null;
    const st = job.externalStatus ?? {};
    return {
      jobId: job.externalJobId, phase: job.externalPhase, trackHash: facts.external.trackHash, actionCount: job.externalActionCount,
      maxLatenessMs: st.maxLatenessMs ?? null, actions: job.externalResults, delivery: facts.external.delivery, pointerLinks: facts.links,
      runtimePointerLinks: runtimeLinks(job, facts),
    };
  }
  // The links again, against when the native gestures and actions really started.
  function runtimeLinks(job, facts) {
    return facts.links.map((link) => {
      const gesture = job.pointerResults.find((r) => r.id === link.pointerGestureId);
      const action = job.externalResults.find((r) => r.id === link.actionId);
      return { actionId: link.actionId, pointerGestureId: link.pointerGestureId, pointerStartedAtMs: gesture?.nativeStartMs ?? null, actionStatus: action?.status ?? null };
    });
  }

  // Polls the three tracks until each has completed.
  async function waitForTracks(job, facts, deadline) {
    const take = facts.take;
    const editor = facts.instances.editorInstanceId;
    const recorder = facts.instances.recorderInstanceId;
    let pointerDone = job.pointerJobId === null;
    let externalDone = job.externalJobId === null;
    let editorDone = job.editorJobId === null && take.editorScript === undefined;
    let nextEditorPoll = 0;
    const ended = (what, st) => {
      if (st.phase !== "completed") throw new Error(`${what} finished in ${st.phase} phase${st.error ? `: ${st.error}` : ""}`);
    };
    while (!(pointerDone && externalDone && editorDone)) {
      if (clock.now() > deadline) throw new Error("documentation take tracks did not finish within 30 s after the planned end");
      if (!pointerDone) {
        const st = await call(recorder, "recording-pointer-choreography-status", { jobId: job.pointerJobId });
        job.pointerStatus = st;
        job.pointerPhase = st.phase;
        job.pointerResults = (st.results ?? []).map((r) => pointerResult(r, job));
        if (!TRACK_LIVE.has(st.phase)) {
          pointerDone = true;
          ended("native pointer choreography", st);
        }
      }
      if (!externalDone) {
        const st = await call(recorder, "external-action-choreography-status", { jobId: job.externalJobId });
        job.externalStatus = st;
        job.externalPhase = st.phase;
        job.externalResults = st.results ?? [];
        if (!TRACK_LIVE.has(st.phase)) {
          externalDone = true;
          ended("external action choreography", st);
        }
      }
      if (!editorDone && clock.now() >= nextEditorPoll) {
        nextEditorPoll = clock.now() + 100;
        const st = await call(editor, "choreography-status", editorArgs(take, job.editorJobId === null ? {} : { jobId: job.editorJobId }));
        job.editorStatus = st;
        job.editorPhase = st.phase;
        if (!TRACK_LIVE.has(st.phase)) {
          editorDone = true;
          ended("editor choreography", st);
        }
      }
      if ([job.pointerPhase, job.externalPhase, job.editorPhase].includes("running")) job.phase = "running";
      if (!(pointerDone && externalDone && editorDone)) await pause(job, 25);
    }
    job.pointerRuntimeAttestations = job.pointerResults.map((r) => ({ id: r.id, sampleCount: r.sampleCount, nativeLatenessMs: r.nativeLatenessMs }));
  }

  function pointerResult(r, job) {
    const startedAt = r.actualStartedAtEpochMs;
    return {
      ...r,
      nativeStartMs: Number.isFinite(startedAt) ? startedAt - job.clockEpochMs : null,
      nativeEndMs: Number.isFinite(r.finishedAtMs) && Number.isFinite(r.actualStartedAtMs) && Number.isFinite(startedAt) ? startedAt + (r.finishedAtMs - r.actualStartedAtMs) - job.clockEpochMs : null,
      nativeLatenessMs: Number.isFinite(r.latenessMs) ? r.latenessMs : null,
    };
  }

  async function videoTools() {
    const ffmpeg = await findVideoTool(env);
    const sibling = ffmpeg.includes("/") ? join(dirname(ffmpeg), "ffprobe") : "ffprobe";
    const configured = (env.FRAMEWELL_FFPROBE ?? "").trim();
    return { ffmpeg, ffprobe: configured !== "" ? configured : sibling };
  }

  // The length of the saved recording in seconds: its metadata's `duration_ms`.
  async function recordedSeconds(recordingDir) {
    const file = join(recordingDir, "metadata.json");
    let ms;
    try {
      ms = JSON.parse(await readFile(file, "utf8"))?.duration_ms;
    } catch (error) {
      throw new Error(`${file} does not read: ${errorText(error)}`);
    }
    if (!Number.isFinite(ms) || ms <= 0) throw new Error(`${file} does not say how long the take lasted (duration_ms)`);
    return ms / 1000;
  }

  // Replaces the telemetry recording's placeholder video by the editor's own plate, cut to the take's length.
  async function installPlate(job, facts, s) {
    const { ffmpeg, ffprobe } = await videoTools();
    const fps = 60;
    const profile = facts.profile;
    const plate = await probeVideo(ffprobe, s.platePath);
    if (plate.width !== profile.encodedWidth || plate.height !== profile.encodedHeight || !(plate.frames > 0) || !(plate.durationS > 0)) {
      throw new Error(`editor plate ${plate.width} x ${plate.height} with ${plate.frames} frames does not match the ${profile.encodedWidth} x ${profile.encodedHeight} profile`);
    }
    const videoPath = s.stop.filePath;
    if (typeof videoPath !== "string") throw new Error("the saved recording has no video path");
    const recordingDir = join(s.projectDir, "recording");
    const offsetS = Math.max(0, (s.recordingStartedAt - s.plateStartedAtMs) / 1000);
    const aligned = join(recordingDir, `.documentation-aligned-plate-${job.jobId}.mp4`);
    const backup = join(recordingDir, `.documentation-plate-backup-${job.jobId}.mp4`);
    const watched = ["metadata.json", "cursors.json"].map((n) => join(recordingDir, n));
    const before = await Promise.all(watched.map((p) => readFile(p).catch(() => null)));
    let backedUp = false;
    try {
      // The take lasts as long as the saved recording says, not as long as its placeholder video.
      const takeS = await recordedSeconds(recordingDir);
      if (plate.durationS - offsetS < takeS - 2 / fps) {
        throw new Error(`the editor plate covers ${Math.max(0, plate.durationS - offsetS).toFixed(3)} s of the recording where the take lasts ${takeS.toFixed(3)} s`);
      }
      await run(ffmpeg, ["-hide_banner", "-loglevel", "error", "-y", "-ss", offsetS.toFixed(3), "-i", s.platePath, "-t", takeS.toFixed(3),
        "-an", "-c:v", "libx264", "-crf", "8", "-preset", "medium", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough",
        "-video_track_timescale", String(fps * 1000), "-movflags", "+faststart", aligned]);
      const out = await probeVideo(ffprobe, aligned);
      if (!(out.frames > 0) || Math.abs(out.durationS - takeS) > 2 / fps) {
        throw new Error(`aligned plate has ${out.frames} frames over ${out.durationS} s where the take lasts ${takeS} s`);
      }
      await rename(videoPath, backup);
      backedUp = true;
      await rename(aligned, videoPath);
      const after = await Promise.all(watched.map((p) => readFile(p).catch(() => null)));
      watched.forEach((p, i) => {
        if ((before[i] === null) !== (after[i] === null) || (before[i] && !before[i].equals(after[i]))) throw new Error(`${basename(p)} changed while the plate was installed`);
      });
      const evidence = {
        schemaVersion: "framewell.documentation-visual-plate/v1", jobId: job.jobId, takeId: facts.take.id, videoPath, sourcePlate: basename(s.platePath),
        offsetMs: Math.round(offsetS * 1000), frames: out.frames, durationS: out.durationS, width: out.width, height: out.height, fps, profile,
        encoder: { codec: "libx264", crf: 8, preset: "medium", pixelFormat: "yuv420p", timeScale: fps * 1000, fastStart: true },
      };
      await writeFile(join(s.projectDir, PLATE_EVIDENCE_NAME), `${JSON.stringify(evidence, null, 2)}\n`, { flag: "wx", mode: 0o600 });
      await rm(backup, { force: true });
      backedUp = false;
      return evidence;
    } catch (error) {
      if (backedUp) await rename(backup, videoPath).catch(() => {});
      await rm(aligned, { force: true }).catch(() => {});
      throw new Error(`the editor plate could not be installed: ${errorText(error)}`);
    }
  }

  async function waitTracksLeave(job, facts) {
    const recorder = facts.instances.recorderInstanceId;
    const until = clock.now() + 2000;
    const watched = [["recording-pointer-choreography-status", job.pointerJobId, "pointerStatus"], ["external-action-choreography-status", job.externalJobId, "externalStatus"]].filter(([, id]) => id !== null);
    while (watched.length > 0 && clock.now() < until) {
      let live = false;
      for (const [command, id, key] of watched) {
        const st = await call(recorder, command, { jobId: id }).catch(() => null);
        if (st) job[key] = st;
        if (st && TRACK_LIVE.has(st.phase)) live = true;
      }
      if (!live) return;
      await clock.sleep(10);
    }
  }

  // Failure clean-up, in order; then the failure manifest when a project exists.
  async function cleanUp(job, facts, s, error) {
    const take = facts.take;
    const editor = facts.instances.editorInstanceId;
    const recorder = facts.instances.recorderInstanceId;
    const quiet = (p) => Promise.resolve().then(p).catch(() => null);
    if (job.externalJobId !== null) await quiet(() => call(recorder, "external-action-choreography-cancel", { jobId: job.externalJobId }));
    if (job.pointerJobId !== null) await quiet(() => call(recorder, "recording-pointer-choreography-cancel", { jobId: job.pointerJobId }));
    await quiet(() => waitTracksLeave(job, facts));
    if (job.editorJobId !== null) await quiet(() => call(editor, "choreography-cancel", editorArgs(take, { jobId: job.editorJobId })));
    if (s.recording) {
      s.recording = false;
      const stop = await quiet(() => call(recorder, "recording-stop", { openEditor: false }));
      if (stop) {
        s.stop = stop;
        if (typeof stop.projectDir === "string") s.projectDir = stop.projectDir;
      }
    }
    if (s.presentation) await quiet(() => call(editor, "editor-capture-presentation", { editorWindow: take.editorWindowLabel, enabled: false }));
    if (s.plateRecording) await quiet(() => call(editor, "editor-recording-stop", { editorWindowLabel: take.editorWindowLabel }));
    let keptPlate = null;
    if (s.platePath && s.projectDir && (await stat(s.platePath).then(() => true, () => false))) {
      const kept = join(s.projectDir, "recording", `documentation-failed-retina-plate-${job.jobId}.mp4`);
      if (await rename(s.platePath, kept).then(() => true, () => false)) keptPlate = kept;
    }
    const ending = job.cancellationRequested ? "cancelled" : "failed";
    job.error = job.cancellationRequested ? "documentation take was cancelled" : errorText(error);
    if (s.projectDir) {
      const p = job.pointerStatus ?? {};
      const manifest = {
        schemaVersion: take.schemaVersion, takeId: take.id, scriptHash: facts.scriptHash ?? null, status: ending, takeSpec: take.specSource,
        clockEpochMs: job.clockEpochMs, recordingLeadInMs: job.recordingLeadInMs,
        isolation: { preflight: facts.isolation.preflight, prePresentation: s.iso.prePresentation ?? null, runtime: s.iso.runtime ?? null, postRecordingStart: s.iso.postRecordingStart ?? null },
        inputTelemetryIsolation: job.inputTelemetryIsolation, editor: job.editorStatus,
        pointer: job.pointerJobId === null ? null : {
          jobId: job.pointerJobId, phase: p.phase ?? job.pointerPhase, cancellationRequested: p.cancellationRequested ?? null,
          cancellationHadActiveMouseDown: p.cancellationHadActiveMouseDown ?? null, balancedMouseUpOnCancellation: p.balancedMouseUpOnCancellation ?? null,
          cancellationMouseUpTimestampMs: p.cancellationMouseUpTimestampMs ?? null, gestures: job.pointerResults,
        },
        external: job.externalJobId === null ? null : { jobId: job.externalJobId, phase: job.externalStatus?.phase ?? job.externalPhase, actions: job.externalResults },
        keptVisualPlate: keptPlate, recording: s.stop, error: job.error,
      };
      const manifestPath = join(s.projectDir, MANIFEST_NAME);
      const written = await writeAtomically(manifestPath, `${JSON.stringify(manifest, null, 2)}\n`).then(() => true, () => false);
      job.result = written ? { ...manifest, manifestPath } : manifest;
    }
    return ending;
  }

  async function preflight(spec) {
    return (await preflightTake(spec)).record;
  }

  async function cancel(jobId) {
    const job = find(jobId);
    if (!ENDED.has(job.phase)) {
      job.cancellationRequested = true;
      job.aborted = true;
      const recorder = job.recorderInstanceId;
      if (job.pointerJobId !== null) await call(recorder, "recording-pointer-choreography-cancel", { jobId: job.pointerJobId }).catch(() => {});
      if (job.externalJobId !== null) await call(recorder, "external-action-choreography-cancel", { jobId: job.externalJobId }).catch(() => {});
    }
    return { ...publicJob(job), cancellationRequested: job.cancellationRequested };
  }

  return {
    preflight,
    start,
    status: (jobId) => publicJob(find(jobId)),
    cancel,
    active: () => {
      const job = [...jobs.values()].find((j) => !ENDED.has(j.phase));
      return job ? publicJob(job) : null;
    },
    wait: async (jobId) => {
      const job = find(jobId);
      await job.done;
      return publicJob(job);
    },
  };
}
