// The deterministic checks of a documentation job: idle trimming of a take's trace, Auto Zoom
// presence and continuity, the rendered media (codec, size, duration, long freezes), the capping of
// frozen stretches and the cursor pixels at authored clicks. Every report has `status` "pass"/"fail".
import { execFile } from "node:child_process";
import { basename } from "node:path";

import { canonicalHash } from "./documentation-job-plan.mjs";
import { jsonText } from "./documentation-job-files.mjs";

export const IDLE_LIMIT_MS = 1500;
export const IDLE_KEPT_MS = 750;
export const FREEZE_NOISE = 0.003;
export const FREEZE_MIN_S = 2;
export const FREEZE_CAP_MS = 1000;
export const CLICK_LOOKBACK_MS = 500;
export const CLICK_BOX_POINTS = 64;
// A pixel counts as changed when a channel differs by more than this (0–255), and a click shows an
// effect when at least this many pixels of its box changed.
const PIXEL_DIFFERENCE = 32;
const MIN_CHANGED_PIXELS = 16;

const fail = (text) => {
  throw new Error(text);
};
const finite = (v, field) => (typeof v === "number" && Number.isFinite(v) ? v : fail(`${field} must be a finite number`));
const status = (ok) => (ok ? "pass" : "fail");

// The kept ranges of [0, durationMs] after removing `cuts` (sorted, disjoint {startMs, endMs}), each
// with its place in the output.
function keptSegments(durationMs, cuts) {
  const segments = [];
  let at = 0;
  let out = 0;
  for (const cut of [...cuts, { startMs: durationMs, endMs: durationMs }]) {
    if (cut.startMs > at) {
      segments.push({ sourceStartMs: at, sourceEndMs: cut.startMs, outputStartMs: out, outputEndMs: out + cut.startMs - at });
      out += cut.startMs - at;
    }
    at = Math.max(at, cut.endMs);
  }
  return segments;
}

// The output time of source time `ms`, or null when it was cut.
function outputTime(segments, ms) {
  const s = segments.find((seg) => ms >= seg.sourceStartMs && ms <= seg.sourceEndMs);
  return s ? s.outputStartMs + ms - s.sourceStartMs : null;
}

function readTrace(trace) {
  const durationMs = finite(trace?.durationMs, "trace.durationMs");
  if (durationMs <= 0) fail("trace.durationMs must be positive");
  const pointer = Array.isArray(trace.pointer) ? trace.pointer : fail("trace.pointer must be a list of samples");
  const actions = trace.actions === undefined ? [] : Array.isArray(trace.actions) ? trace.actions : fail("trace.actions must be a list");
  pointer.forEach((p, i) => {
    for (const key of ["atMs", "x", "y"]) finite(p?.[key], `trace.pointer[${i}].${key}`);
    if (i > 0 && p.atMs < pointer[i - 1].atMs) fail(`trace.pointer[${i}].atMs goes back in time`);
  });
  actions.forEach((a, i) => {
    finite(a?.atMs, `trace.actions[${i}].atMs`);
    if (a.kind !== "external" && a.kind !== "editor") fail(`trace.actions[${i}].kind must be "external" or "editor"`);
  });
  return { durationMs, pointer, actions };
}

// Idle trim of a take's trace {durationMs, pointer [{atMs, x, y, buttons}], actions [{atMs, kind
// "external"|"editor", id}]} (ms from the recording's start): every stretch longer than 1500 ms
// without a pointer change, button edge or action is cut to 750 ms, 375 ms kept at each end.
// Answers the segments, the report and the contents of the three cadence files; the same trace
// always gives the same bytes.
export function idleTrim(trace) {
  const { durationMs, pointer, actions } = readTrace(trace);
  const inputHash = canonicalHash(trace, "trace");
  const instants = new Set([0, durationMs]);
  pointer.forEach((p, i) => {
    const q = pointer[i - 1];
    if (!q || p.x !== q.x || p.y !== q.y || (p.buttons ?? 0) !== (q.buttons ?? 0)) instants.add(Math.min(durationMs, Math.max(0, p.atMs)));
  });
  for (const a of actions) instants.add(Math.min(durationMs, Math.max(0, a.atMs)));
  const times = [...instants].sort((a, b) => a - b);
  const cuts = [];
  for (let i = 1; i < times.length; i += 1) {
    if (times[i] - times[i - 1] > IDLE_LIMIT_MS) cuts.push({ startMs: times[i - 1] + IDLE_KEPT_MS / 2, endMs: times[i] - IDLE_KEPT_MS / 2 });
  }
  const segments = keptSegments(durationMs, cuts);
  const outputDurationMs = segments.reduce((sum, s) => sum + s.sourceEndMs - s.sourceStartMs, 0);
  const segmentsFile = {
    version: 1, inputHash, sourceDurationMs: durationMs, outputDurationMs, idleLimitMs: IDLE_LIMIT_MS, keptIdleMs: IDLE_KEPT_MS, segments,
  };
  const segmentsHash = canonicalHash(segmentsFile, "segments");
  // Records are rebuilt field by field so that the bytes never depend on the input's key order.
  const mappedActions = actions.map((a) => ({
    id: a.id ?? null, kind: a.kind, sourceAtMs: a.atMs, atMs: outputTime(segments, Math.min(durationMs, Math.max(0, a.atMs))),
  }));
  const traceFile = {
    version: 1, inputHash, segmentsHash, durationMs: outputDurationMs,
    pointer: pointer.flatMap((p) => {
      const at = outputTime(segments, p.atMs);
      return at === null ? [] : [{ sourceAtMs: p.atMs, atMs: at, x: p.x, y: p.y, buttons: p.buttons ?? 0 }];
    }),
    actions: mappedActions,
  };
  const lost = mappedActions.filter((a) => a.atMs === null).map((a) => a.id ?? a.sourceAtMs);
  const removedMs = durationMs - outputDurationMs;
  const report = {
    version: 1, status: status(lost.length === 0 && outputDurationMs > 0), inputHash, segmentsHash, traceHash: canonicalHash(traceFile, "cadence trace"),
    sourceDurationMs: durationMs, outputDurationMs, removedMs, cutCount: cuts.length,
    cuts: cuts.map((c) => ({ ...c, removedMs: c.endMs - c.startMs })), lostActions: lost,
  };
  return {
    segments, report,
    files: { "cadence-segments.json": jsonText(segmentsFile), "cadence-trace.json": jsonText(traceFile), "cadence-subset-report.json": jsonText(report) },
  };
}

const zoomsOf = (overlays) => (Array.isArray(overlays) ? overlays : []).filter((o) => o?.type === "zoom");

// Auto Zoom: at least one zoom overlay, and every zoom inside the timeline of `durationInFrames`.
export function autoZoomCheck({ overlays, durationInFrames }) {
  const zooms = zoomsOf(overlays);
  const outside = zooms.filter((z) => !(Number.isFinite(z.from) && Number.isFinite(z.durationInFrames) && z.from >= 0 && z.durationInFrames > 0
    && z.from + z.durationInFrames <= durationInFrames)).map((z) => z.id);
  const ok = zooms.length > 0 && outside.length === 0;
  return {
    status: status(ok), zoomCount: zooms.length, durationInFrames, outside,
    ...(ok ? {} : { error: zooms.length === 0 ? "the project has no zoom overlays" : `zoom overlays outside the timeline: ${outside.join(", ")}` }),
  };
}

// Continuity: no two zoom overlays overlap in time (frames; the end is exclusive).
export function autoZoomContinuityCheck({ overlays }) {
  const zooms = zoomsOf(overlays).slice().sort((a, b) => a.from - b.from);
  const overlaps = [];
  for (let i = 0; i < zooms.length; i += 1) {
    for (let k = i + 1; k < zooms.length && zooms[k].from < zooms[i].from + zooms[i].durationInFrames; k += 1) {
      overlaps.push({ first: zooms[i].id, second: zooms[k].id, frames: zooms[i].from + zooms[i].durationInFrames - zooms[k].from });
    }
  }
  return { status: status(overlaps.length === 0), zoomCount: zooms.length, overlaps };
}

function run(tool, args, encoding = "utf8") {
  return new Promise((resolve, reject) => {
    execFile(tool, args, { maxBuffer: 256 * 1024 * 1024, encoding }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${basename(tool)} failed: ${String(stderr).trim() || error.message}`));
      else resolve({ stdout, stderr: String(stderr) });
    });
  });
}

// Long freezes of a video found by ffmpeg's freezedetect (noise 0.003, at least 2 s), in ms.
export async function detectFreezes({ ffmpeg = "ffmpeg", videoPath, videoDurationMs }) {
  const { stderr } = await run(ffmpeg, ["-hide_banner", "-nostats", "-loglevel", "info", "-i", videoPath, "-an",
    "-vf", `freezedetect=n=${FREEZE_NOISE}:d=${FREEZE_MIN_S}`, "-f", "null", "-"]);
  const freezes = [];
  for (const m of stderr.matchAll(/lavfi\.freezedetect\.freeze_(start|end): ([0-9.]+)/g)) {
    const ms = Math.round(Number(m[2]) * 1000);
    if (m[1] === "start") freezes.push({ startMs: ms, endMs: null });
    else if (freezes.length > 0) freezes[freezes.length - 1].endMs = ms;
  }
  // A freeze that lasts to the end is never closed by the filter.
  return freezes.map((f) => {
    const endMs = f.endMs ?? videoDurationMs;
    return { startMs: f.startMs, endMs, durationMs: endMs - f.startMs };
  });
}

// Media: ffprobe finds H.264 of `width` x `height`, a duration within two frames of the timeline
// (`timelineDurationMs` at `fps`), and freezedetect finds no long freeze.
export async function mediaCheck({ ffmpeg = "ffmpeg", ffprobe = "ffprobe", videoPath, width, height, timelineDurationMs, fps }) {
  const probe = JSON.parse((await run(ffprobe, ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height:format=duration",
    "-of", "json", videoPath])).stdout);
  const stream = probe.streams?.[0] ?? {};
  const durationMs = Number(probe.format?.duration) * 1000;
  const toleranceMs = (2 * 1000) / fps;
  const freezes = Number.isFinite(durationMs) ? await detectFreezes({ ffmpeg, videoPath, videoDurationMs: Math.round(durationMs) }) : [];
  const problems = [];
  if (stream.codec_name !== "h264") problems.push(`codec is ${stream.codec_name ?? "missing"}, not h264`);
  if (stream.width !== width || stream.height !== height) problems.push(`size is ${stream.width}x${stream.height}, not ${width}x${height}`);
  if (!(Math.abs(durationMs - timelineDurationMs) <= toleranceMs)) problems.push(`duration ${durationMs} ms is not within two frames of the timeline's ${timelineDurationMs} ms`);
  if (freezes.length > 0) problems.push(`long freeze at ${freezes.map((f) => `${f.startMs}-${f.endMs} ms`).join(", ")}`);
  return {
    status: status(problems.length === 0), videoPath, codec: stream.codec_name ?? null, width: stream.width ?? null, height: stream.height ?? null,
    durationMs, timelineDurationMs, toleranceMs, freezes, longFreeze: freezes.length > 0, ...(problems.length ? { error: problems.join("; ") } : {}),
  };
}

// The freeze recovery's plan: every frozen source stretch longer than 1 s is cut to its first second.
export function capFreezes(freezes, durationMs, capMs = FREEZE_CAP_MS) {
  const cuts = freezes.filter((f) => f.endMs - f.startMs > capMs).map((f) => ({ startMs: f.startMs + capMs, endMs: f.endMs }))
    .sort((a, b) => a.startMs - b.startMs);
  const segments = keptSegments(durationMs, cuts);
  return { capMs, cuts, segments, removedMs: cuts.reduce((sum, c) => sum + c.endMs - c.startMs, 0), outputDurationMs: segments.reduce((sum, s) => sum + s.sourceEndMs - s.sourceStartMs, 0) };
}

// One frame at `ms` as raw RGB bytes (width x height x 3).
async function rawFrame(ffmpeg, videoPath, ms, width, height) {
  const { stdout } = await run(ffmpeg, ["-hide_banner", "-loglevel", "error", "-ss", (ms / 1000).toFixed(3), "-i", videoPath, "-frames:v", "1",
    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], "buffer");
  if (stdout.length !== width * height * 3) throw new Error(`ffmpeg read no ${width}x${height} frame of ${videoPath} at ${ms} ms`);
  return stdout;
}

// Cursor pixels: at each authored click {id, atMs, x, y} (video ms; points, `scale` pixels each) the
// frame differs from the one 500 ms earlier inside a 64-point box around the click.
export async function cursorPixelCheck({ ffmpeg = "ffmpeg", videoPath, width, height, clicks, scale = 1 }) {
  const half = (CLICK_BOX_POINTS * scale) / 2;
  const results = [];
  for (const click of clicks) {
    const cx = click.x * scale;
    const cy = click.y * scale;
    const box = { x0: Math.max(0, Math.floor(cx - half)), y0: Math.max(0, Math.floor(cy - half)), x1: Math.min(width, Math.ceil(cx + half)), y1: Math.min(height, Math.ceil(cy + half)) };
    if (click.atMs < CLICK_LOOKBACK_MS || box.x1 <= box.x0 || box.y1 <= box.y0) {
      results.push({ id: click.id, atMs: click.atMs, box, status: "fail", error: "the click has no frame 500 ms earlier or lies outside the video" });
      continue;
    }
    const [now, before] = [await rawFrame(ffmpeg, videoPath, click.atMs, width, height), await rawFrame(ffmpeg, videoPath, click.atMs - CLICK_LOOKBACK_MS, width, height)];
    let changedPixels = 0;
    let maxDifference = 0;
    for (let y = box.y0; y < box.y1; y += 1) {
      for (let x = box.x0; x < box.x1; x += 1) {
        const at = (y * width + x) * 3;
        const d = Math.max(Math.abs(now[at] - before[at]), Math.abs(now[at + 1] - before[at + 1]), Math.abs(now[at + 2] - before[at + 2]));
        if (d > PIXEL_DIFFERENCE) changedPixels += 1;
        maxDifference = Math.max(maxDifference, d);
      }
    }
    results.push({ id: click.id, atMs: click.atMs, box, changedPixels, maxDifference, status: status(changedPixels >= MIN_CHANGED_PIXELS) });
  }
  const missing = results.filter((r) => r.status !== "pass").map((r) => r.id);
  return {
    status: status(clicks.length > 0 && missing.length === 0), videoPath, clickCount: clicks.length, clicks: results,
    ...(missing.length || clicks.length === 0 ? { error: clicks.length === 0 ? "no authored clicks to check" : `no click effect at ${missing.join(", ")}` } : {}),
  };
}
