// What a documentation job derives from a finished take: the authored trace of its gestures and
// actions on the recording's clock, the authored clicks, the control choreography check, and the
// edits of the project's timeline (cutting frame ranges out of the recording's video overlay).
import { gestureTiming } from "./documentation-take-spec.mjs";

const SAMPLE_STEP_MS = 100;

const lerp = (a, b, t) => a + (b - a) * t;

// The point at fraction `t` (0..1) of a polyline, the points spread evenly in time.
function pointAlong(points, t) {
  const at = t * (points.length - 1);
  const i = Math.min(points.length - 2, Math.floor(at));
  const f = at - i;
  return { x: lerp(points[i].x, points[i + 1].x, f), y: lerp(points[i].y, points[i + 1].y, f) };
}

// A gesture's point in capture points (x, y from the capture area's top-left).
function toCapture(point, space, area) {
  if (space === "normalized") return { x: point.x * area.width, y: point.y * area.height };
  if (space === "screen") return { x: point.x - area.x, y: point.y - area.y };
  return { x: point.x, y: point.y };
}

// The authored trace of a take (read by `readTakeSpec`): pointer samples every 100 ms while a
// gesture moves, button edges of clicks and drags, and the editor and external actions, all in ms
// from the recording's start (`leadInMs` = the take's start on the recording's clock).
export function authoredTrace({ take, leadInMs, durationMs, area, takeJobId }) {
  const space = take.pointerTrack?.coordinateSpace ?? "capture";
  const pointer = [];
  const clicks = [];
  const sample = (atMs, p, buttons) => pointer.push({ atMs: Math.round(atMs), x: Math.round(p.x * 100) / 100, y: Math.round(p.y * 100) / 100, buttons });
  for (const g of take.pointerTrack?.gestures ?? []) {
    const points = g.points.map((p) => toCapture(p, space, area));
    const start = leadInMs + g.atMs + g.leadInMs;
    const drag = g.dragFromStart === true ? 1 : 0;
    for (let t = 0; t < g.durationMs; t += SAMPLE_STEP_MS) sample(start + t, pointAlong(points, t / g.durationMs), drag);
    const last = points[points.length - 1];
    sample(start + g.durationMs, last, drag);
    if (drag) sample(start + g.durationMs + 1, last, 0);
    if (g.clickAtEnd) {
      const pressAtMs = leadInMs + gestureTiming(g).pressAtMs;
      sample(pressAtMs, last, 1);
      sample(pressAtMs + g.clickHoldMs, last, 0);
      clicks.push({ id: g.id, atMs: Math.round(pressAtMs), x: last.x, y: last.y });
    }
  }
  const actions = [
    ...(take.editorScript?.actions ?? []).map((a) => ({ atMs: leadInMs + a.atMs, kind: "editor", id: a.id })),
    ...(take.externalActionTrack?.actions ?? []).map((a) => ({ atMs: leadInMs + a.atMs, kind: "external", id: a.id })),
  ].sort((a, b) => a.atMs - b.atMs || String(a.id).localeCompare(String(b.id)));
  return { version: 1, takeId: take.id, takeJobId, recordingLeadInMs: leadInMs, area, durationMs, pointer, actions, clicks };
}

// Control choreography: every action of the editor script whose target is required completed.
export function controlChoreographyCheck(take, editorStatus) {
  const script = take.editorScript;
  if (script === undefined) return { status: "pass", actionCount: 0, requiredActionCount: 0, incomplete: [] };
  const optional = new Set((script.targets ?? []).filter((t) => t?.required === false).map((t) => t.id));
  const reports = new Map((editorStatus?.report?.actions ?? []).map((a) => [a.id, a]));
  const required = (script.actions ?? []).filter((a) => !(a.targetId !== undefined && optional.has(a.targetId)));
  const incomplete = required.filter((a) => reports.get(a.id)?.status !== "completed")
    .map((a) => ({ id: a.id, command: a.command, status: reports.get(a.id)?.status ?? "missing", error: reports.get(a.id)?.error ?? null }));
  const phaseOk = editorStatus?.phase === "completed";
  return {
    status: phaseOk && incomplete.length === 0 ? "pass" : "fail", editorPhase: editorStatus?.phase ?? null, scriptHash: editorStatus?.report?.scriptHash ?? null,
    actionCount: (script.actions ?? []).length, requiredActionCount: required.length, incomplete,
    ...(phaseOk && incomplete.length === 0 ? {} : { error: incomplete.length ? `editor actions did not complete: ${incomplete.map((a) => a.id).join(", ")}` : "the editor choreography did not complete" }),
  };
}

// Time `ms` of a source through kept segments {sourceStartMs, sourceEndMs, outputStartMs}; null when cut.
export function throughSegments(segments, ms) {
  const s = segments.find((seg) => ms >= seg.sourceStartMs && ms <= seg.sourceEndMs);
  return s ? s.outputStartMs + ms - s.sourceStartMs : null;
}

// The timeline position of frame `f` once the frame ranges `cuts` ({from, to}, sorted, disjoint) are gone.
function collapse(f, cuts) {
  let out = f;
  for (const c of cuts) {
    if (f >= c.to) out -= c.to - c.from;
    else if (f > c.from) out -= f - c.from;
  }
  return out;
}

// The state's overlays with timeline frame ranges `cuts` removed: the recording's video overlay
// loses those frames from its segments, every other overlay is moved and shortened with the
// timeline (and dropped when nothing of it is left).
export function cutTimeline(state, cuts, fps) {
  const overlays = Array.isArray(state?.overlays) ? state.overlays : [];
  const videos = overlays.filter((o) => o?.type === "video");
  if (videos.length !== 1) throw new Error("the project has no single recording video to cap");
  const video = videos[0];
  const first = Math.round((video.videoStartTime ?? 0) * fps);
  const segments = Array.isArray(video.segments) && video.segments.length > 0 ? video.segments
    : [{ startFrame: first, endFrame: first + video.durationInFrames, speed: 1 }];
  const kept = [];
  let at = video.from ?? 0;
  for (const seg of segments) {
    const length = seg.endFrame - seg.startFrame;
    let start = 0;
    for (const c of cuts) {
      const from = Math.max(c.from - at, start);
      const to = Math.min(c.to - at, length);
      if (to <= from) continue;
      if (from > start) kept.push({ ...seg, startFrame: seg.startFrame + start, endFrame: seg.startFrame + from });
      start = to;
    }
    if (start < length) kept.push({ ...seg, startFrame: seg.startFrame + start, endFrame: seg.endFrame });
    at += length;
  }
  const durationInFrames = kept.reduce((sum, s) => sum + s.endFrame - s.startFrame, 0);
  if (durationInFrames <= 0) throw new Error("capping would leave no frames of the recording");
  return overlays.flatMap((o) => {
    if (o === video) return [{ ...video, segments: kept, durationInFrames, videoStartTime: kept[0].startFrame / fps }];
    const from = collapse(o.from, cuts);
    const length = collapse(o.from + o.durationInFrames, cuts) - from;
    return length > 0 ? [{ ...o, from, durationInFrames: length }] : [];
  });
}
