// One item of a documentation job, stage by stage: the live preflight again, the take, the
// control choreography and trace, the idle trim, the background editor (Auto Zoom, save, the
// checks and the one continuity repair), the Original Safe render with its freeze recovery, the
// rendered checks, the optional finalization and the editor's close.
import { execFile } from "node:child_process";
import { copyFile, rename, rm, stat } from "node:fs/promises";
import { basename, join } from "node:path";

import { trimComputerUseState } from "./computer-use-merge.mjs";
import { RENDERER, canonicalHash, renderedVideoName } from "./documentation-job-plan.mjs";
import { writeJsonFile } from "./documentation-job-files.mjs";
import {
  CLICK_LOOKBACK_MS, autoZoomCheck, autoZoomContinuityCheck, capFreezes, cursorPixelCheck, idleTrim, mediaCheck,
} from "./documentation-job-checks.mjs";
import { authoredTrace, controlChoreographyCheck, cutTimeline, throughSegments } from "./documentation-job-trace.mjs";

const MAX_MERGE_GAP_MS = 10000;
const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const errorText = (error) => (error instanceof Error ? error.message : String(error));

export class JobCancelled extends Error {}

// The evidence of an item before any stage ran.
export const emptyEvidence = () => ({
  take: null, controlChoreography: null, trace: null, trim: null, autoZoom: null, autoZoomAttempts: 0, save: null,
  continuityRepair: null, continuityRepairAttempts: 0, repairedEditorLoad: null, repairedEditorLoadAttempts: 0,
  freezeRecovery: null, renderAttempts: [], render: null, qc: {}, finalization: null,
});

function probeDurationMs(ffprobe, path) {
  return new Promise((resolve, reject) => {
    execFile(ffprobe, ["-v", "error", "-show_entries", "format=duration", "-of", "json", path], (error, stdout, stderr) => {
      const ms = error ? NaN : Number(JSON.parse(String(stdout)).format?.duration) * 1000;
      if (Number.isFinite(ms) && ms > 0) resolve(Math.round(ms));
      else reject(new Error(`ffprobe read no duration of ${path}${error ? `: ${String(stderr).trim() || error.message}` : ""}`));
    });
  });
}

async function moveFile(from, to) {
  try {
    await rename(from, to);
  } catch (error) {
    if (error?.code !== "EXDEV") throw error;
    await copyFile(from, to);
    await rm(from, { force: true });
  }
}

// `rt`: {call(instanceId, command, args), takes, tools {ffmpeg, ffprobe}, exportVideo(args, call),
// finalizeVideo (or null)}. `item` is the job's item record; its `take` the take
// as read, `live` the job's preflight of it. Throws on failure; `item` holds what was reached.
export async function runItem(job, item, rt) {
  const s = { editorInstanceId: item.live.instances.editorInstanceId, editorWindow: null, takeJobId: null, takeEnded: true, segments: null, freezeCuts: [] };
  try {
    await stages(job, item, rt, s);
  } catch (error) {
    let text = errorText(error);
    if (!s.takeEnded && s.takeJobId !== null) await rt.takes.cancel(s.takeJobId).catch(() => {});
    if (s.editorWindow !== null) {
      try {
        await closeEditor(rt, s);
      } catch (closeError) {
        text += `; close failed: ${errorText(closeError)}`;
      }
    }
    const cancelled = error instanceof JobCancelled || job.aborted;
    throw Object.assign(new Error(cancelled && !(error instanceof JobCancelled) ? `${text} (job cancelled)` : text), { cancelled });
  }
}

function stage(job, item, name, details = null) {
  if (job.aborted) throw new JobCancelled("documentation job was cancelled");
  item.stage = name;
  item.progress.push({ stage: name, atEpochMs: job.now(), details });
}

const writeReport = (item, name, report) => writeJsonFile(join(item.outputDirectory, name), report);

// Runs `check`, writes its report and fails with `what` unless it passed.
async function checked(item, name, report, what) {
  await writeReport(item, name, report);
  if (report.status !== "pass") throw new Error(`${what} failed: ${report.error ?? "status is not pass"}`);
  return report;
}

async function closeEditor(rt, s) {
  const label = s.editorWindow;
  s.editorWindow = null;
  await rt.call(s.editorInstanceId, "project-close", { editorWindow: label });
}

async function openEditor(rt, s, item) {
  const answer = await rt.call(s.editorInstanceId, "project-open", { projectPath: item.projectPath, background: true });
  const label = answer?.editorWindow;
  if (typeof label === "string" && /^editor-\d+$/.test(label)) s.editorWindow = label;
  if (!(answer?.background === true && answer.backgroundOnly === true && s.editorWindow !== null)) {
    throw new Error("project-open did not answer an exact background editor");
  }
  return { editorWindow: label, projectPath: answer.projectPath ?? item.projectPath, background: true, backgroundOnly: true };
}

const editor = (rt, s, command, args = {}) => rt.call(s.editorInstanceId, command, { ...args, editorWindowLabel: s.editorWindow });

async function stages(job, item, rt, s) {
  const { take, compiled } = item;
  const ev = item.evidence;

  stage(job, item, "execution-preflight-verification");
  const again = await rt.takes.preflight(compiled.spec);
  for (const key of ["takeId", "scriptHash", "externalTrackHash"]) {
    if (again[key] !== item.live[key]) throw new Error(`the live preflight of item ${item.itemId} no longer holds: ${key} changed`);
  }
  if ((again.capture?.window?.id ?? null) !== (item.live.capture?.window?.id ?? null)) throw new Error(`the live preflight of item ${item.itemId} no longer holds: the capture target changed`);

  stage(job, item, "capture-start");
  const started = await rt.takes.start(compiled.spec);
  s.takeJobId = started.jobId;
  s.takeEnded = false;
  item.takeJobId = started.jobId;
  stage(job, item, "capture-running", { takeJobId: started.jobId });
  // The take ends by itself or by the job's cancel, which cancels it.
  const result = await rt.takes.wait(s.takeJobId);
  s.takeEnded = true;
  if (job.aborted) throw new JobCancelled("documentation job was cancelled");
  const manifest = result.result ?? {};
  if (typeof manifest.recording?.projectDir === "string") item.projectPath = manifest.recording.projectDir;
  ev.take = { jobId: result.jobId, takeId: result.takeId, phase: result.phase, manifestPath: manifest.manifestPath ?? null, clockEpochMs: result.clockEpochMs, recordingLeadInMs: result.recordingLeadInMs, error: result.error };
  if (result.phase !== "completed") throw new Error(`documentation take finished in ${result.phase}: ${result.error ?? "no error given"}`);
  if (item.projectPath === null) throw new Error("the documentation take saved no project");

  stage(job, item, "control-choreography-qc");
  ev.controlChoreography = await checked(item, "control-choreography-qc.json", controlChoreographyCheck(take, manifest.editor ?? result.editorStatus), "control choreography QC");
  ev.qc.controlChoreography = ev.controlChoreography.status;

  stage(job, item, "trace-preparation");
  const area = manifest.capture?.area ?? result.capture?.area;
  const durationMs = await probeDurationMs(rt.tools.ffprobe, manifest.recording.filePath);
  const trace = authoredTrace({ take, leadInMs: result.recordingLeadInMs, durationMs, area, takeJobId: result.jobId });
  await writeReport(item, "authored-trace.json", trace);
  ev.trace = { path: join(item.outputDirectory, "authored-trace.json"), hash: canonicalHash(trace, "trace"), durationMs, pointerSampleCount: trace.pointer.length, actionCount: trace.actions.length, clickCount: trace.clicks.length };

  stage(job, item, "project-aware-idle-trim");
  const trim = idleTrim(trace);
  const rerun = idleTrim(trace);
  const deterministic = Object.keys(trim.files).every((name) => trim.files[name] === rerun.files[name]);
  for (const [name, text] of Object.entries(trim.files)) await writeJsonFile(join(item.outputDirectory, name), JSON.parse(text));
  s.segments = trim.segments;
  ev.trim = { status: trim.report.status, deterministic, projectAware: false, inputHash: trim.report.inputHash, segmentsHash: trim.report.segmentsHash, cutCount: trim.report.cutCount, removedMs: trim.report.removedMs, outputDurationMs: trim.report.outputDurationMs };
  if (trim.report.status !== "pass" || !deterministic) throw new Error("project-aware idle trim failed: the trim is not deterministic or loses an authored action");

  stage(job, item, "background-editor-open");
  const opened = await openEditor(rt, s, item);
  const info = await editor(rt, s, "project-info");
  const fps = info?.fps;
  const state = await editor(rt, s, "get-state");
  const overlays = trimComputerUseState(state, trim.segments.map((g) => ({ startMs: g.sourceStartMs, endMs: g.sourceEndMs })), fps);
  await editor(rt, s, "apply-state", { state: { overlays } });
  ev.trim.projectAware = true;
  ev.trim.appliedSegments = overlays.find((o) => o?.type === "video")?.segments ?? [];
  ev.trim.fps = fps;
  item.progress.at(-1).details = { ...opened, trimmedSegmentCount: ev.trim.appliedSegments.length };

  stage(job, item, "actual-auto-zoom");
  const zoomed = await autoZoom(rt, s, item, compiled.autoZoomPolicy);
  stage(job, item, "project-save");
  ev.save = await save(rt, s);
  await zoomChecks(job, item, rt, s, "auto-zoom-qc");
  stage(job, item, "auto-zoom-continuity-qc");
  let continuity = autoZoomContinuityCheck({ overlays: (await editor(rt, s, "get-state"))?.overlays });
  await writeReport(item, "auto-zoom-continuity-qc.json", continuity);
  if (continuity.status !== "pass") {
    stage(job, item, "auto-zoom-continuity-repair");
    const detection = { ...(compiled.autoZoomPolicy.detection ?? {}), ...(zoomed.detection ?? {}) };
    const mergeGapMs = Math.min(MAX_MERGE_GAP_MS, 2 * (detection.mergeGapMs ?? 0));
    ev.continuityRepairAttempts += 1;
    const repaired = await autoZoom(rt, s, item, { ...compiled.autoZoomPolicy, detection: { ...detection, mergeGapMs } });
    const saved = await save(rt, s);
    ev.continuityRepair = { mergeGapMs, zoomCount: repaired.zoomCount, save: saved, before: continuity };
    stage(job, item, "close-stale-editor-after-continuity-repair");
    await closeEditor(rt, s);
    stage(job, item, "reopen-repaired-project");
    ev.repairedEditorLoadAttempts += 1;
    ev.repairedEditorLoad = await openEditor(rt, s, item);
    await zoomChecks(job, item, rt, s, "auto-zoom-qc");
    continuity = autoZoomContinuityCheck({ overlays: (await editor(rt, s, "get-state"))?.overlays });
    ev.continuityRepair.after = continuity;
    await writeReport(item, "auto-zoom-continuity-qc.json", continuity);
    if (continuity.status !== "pass") throw new Error("Auto Zoom continuity remained unsafe after autonomous repair");
  }
  ev.qc.autoZoomContinuity = continuity.status;

  await renderStage(job, item, rt, s);
  stage(job, item, "media-qc");
  let media = await mediaQc(item, rt, s, "media-qc.json");
  const cap = capFreezes(media.freezes, Math.round(media.durationMs));
  // Only a freeze is repaired: the codec, size and duration must already be right.
  const onlyFrozen = media.codec === "h264" && media.width === ev.render.width && media.height === ev.render.height
    && Math.abs(media.durationMs - media.timelineDurationMs) <= media.toleranceMs;
  if (media.status !== "pass" && media.longFreeze && onlyFrozen && cap.cuts.length > 0) {
    await closeEditor(rt, s);
    stage(job, item, "source-freeze-recovery");
    const first = ev.renderAttempts.at(-1);
    first.eligible = false;
    first.archivedPath = join(item.outputDirectory, `${compiled.slug}-original-safe-render-${first.attempt}-not-eligible.mp4`);
    await rename(item.videoPath, first.archivedPath);
    await openEditor(rt, s, item);
    const frames = cap.cuts.map((c) => ({ from: Math.round((c.startMs * fps) / 1000), to: Math.round((c.endMs * fps) / 1000) })).filter((c) => c.to > c.from);
    await editor(rt, s, "apply-state", { state: { overlays: cutTimeline(await editor(rt, s, "get-state"), frames, fps) } });
    const saved = await save(rt, s);
    s.freezeCuts = cap.cuts;
    ev.freezeRecovery = { freezes: media.freezes, capMs: cap.capMs, cuts: cap.cuts, frameCuts: frames, removedMs: cap.removedMs, save: saved, archivedRender: first.archivedPath };
    await renderStage(job, item, rt, s);
    stage(job, item, "media-qc-after-source-freeze-recovery");
    media = await mediaQc(item, rt, s, "media-qc-after-source-freeze-recovery.json");
  }
  if (media.status !== "pass") throw new Error(`media QC failed: ${media.error}`);
  ev.qc.media = media.status;

  stage(job, item, "rendered-cursor-pixel-qc");
  const clicks = trace.clicks.flatMap((c) => {
    let at = throughSegments(trim.segments, c.atMs);
    for (const cut of [...s.freezeCuts].reverse()) if (at !== null) at = at >= cut.endMs ? at - (cut.endMs - cut.startMs) : at > cut.startMs ? null : at;
    return at === null ? [] : [{ ...c, atMs: at }];
  });
  const { clicks: proofClicks, ...proof } = await cursorProof(job, item, rt, s, area, clicks);
  const cursor = await cursorPixelCheck({
    ffmpeg: rt.tools.ffmpeg, videoPath: proof.videoPath, width: proof.width, height: proof.height, scale: proof.pixelsPerPoint,
    clicks: proofClicks.map((c) => ({ ...c, x: proof.origin.x / proof.pixelsPerPoint + c.x, y: proof.origin.y / proof.pixelsPerPoint + c.y })),
  });
  const cursorReport = { ...cursor, authoredClickCount: trace.clicks.length, proof };
  ev.qc.cursorPixels = (await checked(item, "rendered-cursor-pixel-qc.json", cursorReport, "rendered cursor pixel QC")).status;

  stage(job, item, "publication-readiness-qc");
  const eligible = ev.renderAttempts.filter((r) => r.eligible);
  const onDisk = await stat(item.videoPath).then((st) => st.isFile() && st.size > 0, () => false);
  const passed = Object.values(ev.qc).every((v) => v === "pass") && ev.trim.status === "pass";
  const readiness = {
    status: passed && onDisk && eligible.length === 1 && eligible[0].videoPath === item.videoPath ? "pass" : "fail",
    checks: { ...ev.qc, trim: ev.trim.status }, videoPath: item.videoPath, eligibleRender: eligible.at(-1)?.attempt ?? null, renderer: RENDERER,
  };
  if (readiness.status !== "pass") readiness.error = "an earlier check did not pass or the video is not the eligible render";
  ev.qc.publicationReadiness = (await checked(item, "publication-readiness-qc.json", readiness, "publication readiness QC")).status;

  if (rt.finalizeVideo) {
    stage(job, item, "finalize-video");
    const done = await rt.finalizeVideo({ itemId: item.itemId, slug: compiled.slug, videoPath: item.videoPath, outputDirectory: item.outputDirectory });
    ev.finalization = done;
    if (done?.status !== "pass") throw new Error(`finalize-video failed: ${done?.error ?? "status is not pass"}`);
  } else ev.finalization = { configured: false };

  await closeEditor(rt, s);
  stage(job, item, "item-completed");
}

async function autoZoom(rt, s, item, policy) {
  const answer = await editor(rt, s, "redo-auto-zoom", policy);
  item.evidence.autoZoomAttempts += 1;
  item.evidence.autoZoom = { policy, zoomCount: answer?.zoomCount ?? 0, detection: answer?.detection ?? null, granularity: answer?.granularity ?? null };
  if (!(answer?.zoomCount > 0)) throw new Error("Auto Zoom produced no zoom overlays");
  return answer;
}

async function save(rt, s) {
  const answer = await editor(rt, s, "save-project");
  if (answer?.saved !== true) throw new Error("the editor did not save the project");
  return { saved: true, bundlePath: answer.bundlePath ?? null };
}

async function zoomChecks(job, item, rt, s, name) {
  stage(job, item, name);
  const [state, info] = [await editor(rt, s, "get-state"), await editor(rt, s, "project-info")];
  const report = await checked(item, `${name}.json`, autoZoomCheck({ overlays: state?.overlays, durationInFrames: info?.durationInFrames }), "Auto Zoom QC");
  item.evidence.qc.autoZoom = report.status;
}

// One Original Safe export of the item's editor, moved to `target`; the editor's export record.
async function exportTo(job, rt, s, args, target) {
  const call = (command, a) => {
    if (job.aborted) throw new JobCancelled("documentation job was cancelled");
    return rt.call(s.editorInstanceId, command, a);
  };
  const done = await rt.exportVideo({ ...args, editorWindowLabel: s.editorWindow }, call);
  if (done?.renderer !== undefined && done.renderer !== RENDERER) throw new Error(`the render used ${done.renderer}, not ${RENDERER}`);
  const written = done?.outputPath ?? done?.path;
  if (typeof written !== "string" || written === "") throw new Error("the render answered no video path");
  await moveFile(written, target);
  return { ...done, renderedPath: written };
}

// "original-safe-render": the editor's Original Safe export, moved to the item's video path.
async function renderStage(job, item, rt, s) {
  const attempt = item.evidence.renderAttempts.length + 1;
  stage(job, item, "original-safe-render", { attempt });
  item.videoPath = join(item.outputDirectory, renderedVideoName(item.compiled.slug));
  const done = await exportTo(job, rt, s, { height: item.compiled.downstreamRender.height, label: item.compiled.slug }, item.videoPath);
  const record = {
    attempt, renderer: RENDERER, exportId: done.exportId ?? null, renderedPath: done.renderedPath, videoPath: item.videoPath, width: done.width, height: done.height, eligible: true,
  };
  item.evidence.renderAttempts.push(record);
  item.evidence.render = record;
  item.progress.at(-1).details = { attempt, renderer: RENDERER, videoPath: item.videoPath, file: basename(item.videoPath) };
}

// The cursor proof keeps this much of the timeline either side of each click's checked frames.
const PROOF_MARGIN_MS = 100;

// The frame ranges of a timeline of `totalFrames` at `fps` that the cursor proof leaves out: all but
// each click (`atMs`) and the frame CLICK_LOOKBACK_MS before it, with a margin. Answers {cuts
// ([from, to) frames, sorted), clicks (their times in the shortened timeline)}.
export function proofWindows(clicks, totalFrames, fps) {
  const windows = clicks.map((c) => [
    Math.max(0, Math.floor(((c.atMs - CLICK_LOOKBACK_MS - PROOF_MARGIN_MS) * fps) / 1000)),
    Math.min(totalFrames, Math.ceil(((c.atMs + PROOF_MARGIN_MS) * fps) / 1000)),
  ]).sort((a, b) => a[0] - b[0]);
  const kept = [];
  for (const [from, to] of windows) {
    if (kept.length > 0 && from <= kept.at(-1)[1]) kept.at(-1)[1] = Math.max(kept.at(-1)[1], to);
    else kept.push([from, to]);
  }
  const cuts = [];
  let at = 0;
  for (const [from, to] of kept) {
    if (from > at) cuts.push({ from: at, to: from });
    at = Math.max(at, to);
  }
  if (at < totalFrames) cuts.push({ from: at, to: totalFrames });
  const gone = (ms) => cuts.filter((c) => (c.to * 1000) / fps <= ms).reduce((sum, c) => sum + ((c.to - c.from) * 1000) / fps, 0);
  return { cuts, clicks: clicks.map((c) => ({ ...c, atMs: c.atMs - gone(c.atMs) })) };
}

// The cursor proof: the project rendered at its canvas size without its zoom overlays, so that a
// capture point has one place in every frame (the recording video's box), and only around the
// clicks; the overlays are put back and saved. Answers the proof's path, size, the capture area's
// origin in it, its pixels per point and the clicks at their times in it.
async function cursorProof(job, item, rt, s, area, clicks) {
  const [state, info] = [await editor(rt, s, "get-state"), await editor(rt, s, "project-info")];
  const overlays = Array.isArray(state?.overlays) ? state.overlays : [];
  const video = overlays.find((o) => o?.type === "video");
  if (!video || !(video.width > 0 && video.height > 0)) throw new Error("rendered cursor pixel QC found no recording video box in the project");
  const videoPath = join(item.outputDirectory, `${item.compiled.slug}-cursor-proof.mp4`);
  const windows = proofWindows(clicks, info.durationInFrames, info.fps);
  const unzoomed = overlays.filter((o) => o?.type !== "zoom");
  let done;
  await editor(rt, s, "apply-state", { state: { overlays: windows.cuts.length > 0 ? cutTimeline({ overlays: unzoomed }, windows.cuts, info.fps) : unzoomed } });
  try {
    done = await exportTo(job, rt, s, { label: `${item.compiled.slug}-cursor-proof` }, videoPath);
  } finally {
    await editor(rt, s, "apply-state", { state: { overlays } });
    await save(rt, s);
  }
  // Native exports are the canvas's own size, in which the video box is laid out; the capture
  // fits the box whole, centred.
  const k = Math.min(video.width / area.width, video.height / area.height);
  return {
    videoPath, width: done.width, height: done.height, eligible: false, pixelsPerPoint: k, cuts: windows.cuts, clicks: windows.clicks,
    origin: { x: num(video.left) + (video.width - area.width * k) / 2, y: num(video.top) + (video.height - area.height * k) / 2 },
  };
}

async function mediaQc(item, rt, s, name) {
  const info = await editor(rt, s, "project-info");
  const render = item.evidence.render;
  const report = await mediaCheck({
    ffmpeg: rt.tools.ffmpeg, ffprobe: rt.tools.ffprobe, videoPath: item.videoPath, width: render.width, height: render.height,
    timelineDurationMs: (info.durationInFrames * 1000) / info.fps, fps: info.fps,
  });
  await writeReport(item, name, report);
  return report;
}
