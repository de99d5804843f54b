// Computer-use recordings: the host's logged actions matched to its observed software cursor, which
// makes editable clicks and drags, and the trim of the waiting between them out of the timeline.

export const NEAR_POINTS = 8;
export const LINE_STEP_MS = 16;
export const DRAG_LINE_LIMIT_MS = 160;
export const CLICK_LEAD_MS = 20;
export const TRIM_BEFORE_MS = 600;
export const TRIM_AFTER_MS = 1000;
export const TRIM_MERGE_GAP_MS = 1500;

const KINDS = new Set(["click", "drag", "key", "type"]);
const BUTTON_TIMING = "matched within successful host calls; unexposed click and drag motion authored from the completed action trace";
const UNLOCATED_WARNING = "Some successful accessibility activations had no observed cursor. Their footage is retained, but no click position or effect is invented for them.";
const HUMAN_SOURCE = "native physical input during explicit human handoff; no keyboard content";

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const finitePoint = (p) => p !== null && typeof p === "object" && finite(p.x) && finite(p.y);
const near = (s, p) => Math.hypot(s.x - p.x, s.y - p.y) <= NEAR_POINTS;
const byTime = (a, b) => a.timestamp - b.timestamp;
const sample = (x, y, timestamp, event_type = "position") => ({ x, y, timestamp, event_type });
const unlocatedAccessibility = (a) => a.kind === "click" && a.targetKind === "accessibility" && !finitePoint(a.to);

// The human evidence as { samples, spans }, or throws when it is not well formed; null gives none.
function readHumanEvidence(evidence) {
  const invalid = () => new Error("Invalid native human-input evidence; recording preserved");
  if (evidence === null || evidence === undefined) return { samples: [], spans: [] };
  const list = Array.isArray(evidence) ? evidence : evidence?.positions;
  const spans = Array.isArray(evidence) ? [] : evidence?.spans ?? [];
  if (!Array.isArray(list) || !Array.isArray(spans)) throw invalid();
  for (const s of list) if (s === null || typeof s !== "object" || !finite(s.timestamp) || s.timestamp < 0) throw invalid();
  for (const span of spans) {
    if (!Array.isArray(span) || span.length !== 2 || !finite(span[0]) || !finite(span[1]) || span[0] < 0 || span[0] > span[1]) throw invalid();
  }
  return { samples: [...list].sort(byTime), spans: spans.map(([start, end]) => [start, end]).sort((a, b) => a[0] - b[0]) };
}

// Samples from `from` to `to` every 16 ms, the last at `to`'s time; `ease` shapes the progress.
function line(from, to, ease = (t) => t) {
  const out = [];
  const span = to.timestamp - from.timestamp;
  for (let t = from.timestamp; t < to.timestamp; t += LINE_STEP_MS) {
    const k = ease(span > 0 ? (t - from.timestamp) / span : 1);
    out.push(sample(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k, t));
  }
  out.push(sample(to.x, to.y, to.timestamp));
  return out;
}
const smoothstep = (t) => t * t * (3 - 2 * t);

// The first index of the time-sorted `list` whose timestamp is above `t` (or at least `t` when `strict` is false).
function firstAfter(list, t, strict) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (strict ? list[mid].timestamp <= t : list[mid].timestamp < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Whether t lies in one of `ranges` ([from, to], inclusive), for many lookups.
function rangeTest(ranges) {
  const sorted = ranges.map(([a, b]) => [a, b]).sort((x, y) => x[0] - y[0]);
  const joined = [];
  for (const [a, b] of sorted) {
    const last = joined.at(-1);
    if (last && a <= last[1]) last[1] = Math.max(last[1], b);
    else joined.push([a, b]);
  }
  return (t) => {
    let lo = 0;
    let hi = joined.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (joined[mid][1] < t) lo = mid + 1;
      else hi = mid;
    }
    return lo < joined.length && joined[lo][0] <= t;
  };
}

// Source ranges of the footage worth keeping: intervals closer than 1500 ms join, then each is widened.
export function trimRanges(intervals) {
  const sorted = intervals.map(([start, end]) => [start, end]).sort((a, b) => a[0] - b[0]);
  const joined = [];
  for (const [start, end] of sorted) {
    const last = joined.at(-1);
    if (last && start - last[1] <= TRIM_MERGE_GAP_MS) last[1] = Math.max(last[1], end);
    else joined.push([start, end]);
  }
  return joined.map(([start, end]) => ({ startMs: Math.max(0, start - TRIM_BEFORE_MS), endMs: end + TRIM_AFTER_MS }));
}

// `samples`: the observed cursor samples; `actions`: the host actions in capture points; `startedAtUnixMs`:
// the recording's start; `human`: the hand-off evidence or null. Answers the merged samples and the report.
export function mergeComputerUseActions({ samples, actions, startedAtUnixMs, human = null }) {
  if (!Array.isArray(samples) || !Array.isArray(actions) || !finite(startedAtUnixMs)) {
    throw new Error("Computer Use needs recorded cursor samples and a completed action trace");
  }
  const evidence = readHumanEvidence(human);
  const humanTimes = new Set(evidence.samples.map((s) => s.timestamp));
  const observed = samples
    .filter((s) => s && s.event_type === "position" && finite(s.x) && finite(s.y) && finite(s.timestamp) && !humanTimes.has(s.timestamp))
    .sort(byTime);
  const pointerActions = actions.filter((a) => a?.kind === "click" || a?.kind === "drag");
  const explicitClicks = pointerActions.length > 0
    && pointerActions.every((a) => a.kind === "click" && (unlocatedAccessibility(a) || finitePoint(a.to)));
  if (observed.length < 2 && !explicitClicks
    && (pointerActions.length > 0 || (evidence.samples.length < 2 && evidence.spans.length === 0))) {
    throw new Error("The Computer Use host's software cursor was not observed in the recorded window; recording preserved");
  }
  const humanIntervals = evidence.spans.length > 0 ? evidence.spans
    : evidence.samples.length > 0 ? [[evidence.samples[0].timestamp, evidence.samples.at(-1).timestamp]] : [];
  const humanBetween = (from, to) => humanIntervals.some(([s, e]) => s < to && e > from);

  const cuts = []; // [from, to] ranges of observed motion replaced by authored samples
  const authored = [];
  const edges = [];
  const reported = [];
  let unlocated = 0;
  let authoredClicks = 0;
  let authoredDrags = 0;
  let previousEnd = 0;
  let carry = null; // the end point of the last authored action while the next approach starts there
  const replace = (from, to, added) => {
    cuts.push([from, to]);
    authored.push(...added);
  };
  // The observed cursor at time t.
  const standingAt = (t) => observed[firstAfter(observed, t, true) - 1] ?? null;
  // After an authored action, the approach to the next press is an eased line from its end point.
  const approach = (down) => {
    if (carry === null || down.timestamp <= carry.timestamp) return;
    replace(carry.timestamp, down.timestamp, line(carry, down, smoothstep));
  };
  // An authored end point with no later press to approach holds until the footage ends or the user
  // takes over.
  const lastObserved = observed.at(-1)?.timestamp ?? 0;
  const hold = () => {
    const nextHuman = humanIntervals.find(([s]) => s > carry.timestamp);
    const until = nextHuman ? Math.min(nextHuman[0] - 1, lastObserved) : lastObserved;
    if (until > carry.timestamp) replace(carry.timestamp, until, [sample(carry.x, carry.y, until)]);
    carry = null;
  };

  actions.forEach((action, i) => {
    const start = finite(action?.startedAtUnixMs) ? Math.round(action.startedAtUnixMs - startedAtUnixMs) : NaN;
    const end = finite(action?.completedAtUnixMs) ? Math.round(action.completedAtUnixMs - startedAtUnixMs) : NaN;
    if (!KINDS.has(action?.kind) || !finite(start) || !finite(end) || end <= start || start < 0 || start < previousEnd) {
      throw new Error(`Computer Use action ${i} needs a successful, sequential host action interval`);
    }
    if (humanIntervals.some(([s, e]) => start <= e && end >= s)) {
      throw new Error(`Computer Use action ${i} overlaps a human handoff; inspect the action trace`);
    }
    if (carry !== null && humanBetween(carry.timestamp, start)) hold();
    previousEnd = end;
    if (action.kind === "key" || action.kind === "type") {
      reported.push({ index: i, kind: action.kind, startMs: start, endMs: end, source: "successful-host-call" });
      return;
    }
    const within = observed.slice(firstAfter(observed, start, false), firstAfter(observed, end, true));
    let down;
    let up;
    let source;
    let endPoint = null;
    if (action.kind === "drag") {
      const upAt = finitePoint(action.to) ? within.findIndex((s) => near(s, action.to)) : -1;
      const before = upAt < 0 ? within : within.slice(0, upAt);
      const fromAt = finitePoint(action.from) ? before.findLastIndex((s) => near(s, action.from)) : -1;
      if (fromAt < 0 || !finitePoint(action.to) || (upAt >= 0 && within[upAt].timestamp <= before[fromAt].timestamp)) {
        throw new Error(`Computer Use drag ${i} has no observed cursor path at its start`);
      }
      if (upAt >= 0) {
        down = before[fromAt];
        up = within[upAt];
        source = "observed-software-cursor";
      } else {
        // the overlay stood at the start: the pull is a straight line ending at the completion
        let arrival = fromAt;
        while (arrival > 0 && near(before[arrival - 1], action.from)) arrival -= 1;
        const downAt = Math.max(before[arrival].timestamp, end - DRAG_LINE_LIMIT_MS);
        down = sample(action.from.x, action.from.y, downAt);
        up = sample(action.to.x, action.to.y, end);
        replace(down.timestamp, end, line(down, up));
        source = "authored-from-successful-host-drag";
        authoredDrags += 1;
        endPoint = up;
      }
    } else {
      const matches = finitePoint(action.to) ? within.filter((s) => near(s, action.to)) : within;
      if (matches.length > 0) {
        down = matches.at(-1);
        source = "observed-software-cursor";
      } else if (unlocatedAccessibility(action)) {
        unlocated += 1;
        reported.push({ index: i, kind: "click", startMs: start, endMs: end, source: "successful-accessibility-call-without-cursor" });
        return;
      } else {
        if (!finitePoint(action.to)) {
          throw new Error(`Computer Use click ${i} has no observed cursor at its target; include its logical to point in the successful action trace`);
        }
        down = sample(action.to.x, action.to.y, Math.max(start, end - CLICK_LEAD_MS));
        // with a carried end point the eased approach covers the start
        const was = carry === null ? standingAt(start) ?? down : null;
        replace(start, end, was !== null && down.timestamp > start ? [sample(was.x, was.y, start), down] : [down]);
        source = "authored-from-successful-host-click";
        authoredClicks += 1;
        endPoint = down;
      }
      up = sample(down.x, down.y, down.timestamp + 1);
    }
    approach(down);
    carry = endPoint === null ? null : sample(endPoint.x, endPoint.y, endPoint.timestamp);
    edges.push(sample(down.x, down.y, down.timestamp, "mouseDown"), sample(up.x, up.y, up.timestamp, "mouseUp"));
    reported.push({ index: i, kind: action.kind, downMs: down.timestamp, upMs: up.timestamp, source });
  });

  if (carry !== null) hold();

  const inCut = rangeTest(cuts);
  const inHuman = rangeTest(humanIntervals);
  const motion = [...observed.filter((s) => !inCut(s.timestamp)), ...authored].filter((s) => !inHuman(s.timestamp));
  const humanSamples = evidence.samples.filter((s) => finite(s.x) && finite(s.y));
  const merged = [...motion.sort(byTime), ...edges, ...humanSamples].sort(byTime);

  const humanTimeline = evidence.samples.length > 0 ? [evidence.samples[0].timestamp, evidence.samples.at(-1).timestamp] : [];
  const starts = [...actions.map((a) => a.startedAtUnixMs - startedAtUnixMs), ...humanIntervals.map(([s]) => s), ...humanTimeline];
  const ends = [...actions.map((a) => a.completedAtUnixMs - startedAtUnixMs), ...humanIntervals.map(([, e]) => e), ...humanTimeline];
  let suggestedTrim = null;
  if (starts.length > 0) {
    suggestedTrim = {
      startMs: Math.max(0, Math.round(Math.min(...starts)) - TRIM_BEFORE_MS),
      endMs: Math.round(Math.max(...ends)) + TRIM_AFTER_MS,
    };
    if (humanIntervals.length > 0 || actions.length > 1) {
      suggestedTrim.ranges = trimRanges([
        ...humanIntervals,
        ...actions.map((a) => [Math.round(a.startedAtUnixMs - startedAtUnixMs), Math.round(a.completedAtUnixMs - startedAtUnixMs)]),
      ]);
    }
  }
  const hasHuman = evidence.samples.length > 0 || evidence.spans.length > 0;
  const input = {
    source: observed.length < 2 && explicitClicks ? "computer-use-host-action-trace" : "computer-use-software-cursor",
    actionCount: actions.length,
    cursorSamples: observed.length,
    buttonTiming: BUTTON_TIMING,
    unlocatedAccessibilityClickCount: unlocated,
    ...(unlocated > 0 ? { warning: UNLOCATED_WARNING } : {}),
    authoredClickCount: authoredClicks,
    authoredDragCount: authoredDrags,
    humanPointerSamples: humanSamples.length,
    humanInputSpans: evidence.spans.length,
    humanInputSource: hasHuman ? HUMAN_SOURCE : null,
    suggestedTrim,
    actions: reported,
  };
  return { samples: merged, input };
}

// The timeline of a fresh single-window recording cut down to `ranges` ({startMs, endMs}, in
// source milliseconds) at `fps`. Answers the state's overlays with the video overlay trimmed.
export function trimComputerUseState(state, ranges, fps) {
  const overlays = Array.isArray(state?.overlays) ? state.overlays : [];
  const videos = overlays.filter((o) => o?.type === "video");
  const video = videos[0];
  if (videos.length !== 1 || video.from !== 0 || (video.speed ?? 1) !== 1 || !finite(fps) || fps <= 0) {
    throw new Error("Computer Use trimming requires a fresh single-window recording");
  }
  if (!Array.isArray(ranges) || ranges.length === 0) throw new Error("Computer Use needs at least one source interval");
  const sourceFrames = finite(video.mediaSrcDuration) && video.mediaSrcDuration > 0
    ? Math.round(video.mediaSrcDuration * fps) : video.durationInFrames;
  const segments = [];
  let previousStart = -Infinity;
  for (const range of ranges) {
    const { startMs, endMs } = range ?? {};
    if (!finite(startMs) || !finite(endMs) || startMs < 0 || startMs >= endMs) throw new Error("Invalid Computer Use source interval");
    if (startMs < previousStart) throw new Error("Computer Use source intervals must be ordered");
    previousStart = startMs;
    const startFrame = Math.floor((startMs * fps) / 1000);
    const endFrame = Math.min(sourceFrames, Math.ceil((endMs * fps) / 1000));
    if (!(endFrame > startFrame)) throw new Error("Computer Use action times fall outside the recording");
    const last = segments.at(-1);
    if (last && startFrame <= last.endFrame) last.endFrame = Math.max(last.endFrame, endFrame);
    else segments.push({ startFrame, endFrame, speed: 1 });
  }
  const trimmed = {
    ...video, from: 0, videoStartTime: segments[0].startFrame / fps, segments,
    durationInFrames: segments.reduce((sum, s) => sum + (s.endFrame - s.startFrame), 0),
  };
  return overlays.map((o) => (o === video ? trimmed : o));
}
