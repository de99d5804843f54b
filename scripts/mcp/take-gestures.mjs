// The drawn cursor of a live take: beats in capture coordinates become timed pointer gestures and
// the moments their activations fall due.
export const TRAVEL_MIN_MS = 140;
export const TRAVEL_MAX_MS = 900;
export const SETTLE_MS = 120;
export const HOLD_MS = 110;
export const CLICK_PAUSE_MS = 420;
export const OTHER_PAUSE_MS = 600;
export const TYPE_INTERVAL_MS = 55;
export const DRAG_LEAD_MS = 120;
const APPROACH_DX = 140;
const APPROACH_DY = 110;
const WIRE_PAUSE_CAP_MS = 2000;
const LONG_GAP_MS = 3000;

const finitePoint = (p) => p && Number.isFinite(p.x) && Number.isFinite(p.y);
const r2 = (v) => Math.round(v * 100) / 100;
const at = (p) => ({ x: r2(p.x), y: r2(p.y) });

export function travelMsForDistance(distance) {
  if (!(distance > 0)) return TRAVEL_MIN_MS;
  return Math.round(Math.min(TRAVEL_MAX_MS, Math.max(TRAVEL_MIN_MS, 150 + 120 * Math.log2(distance / 40 + 1))));
}

function reason(label, fallback) {
  const trimmed = typeof label === "string" ? label.trim() : "";
  const text = trimmed.length >= 8 ? trimmed : trimmed.length > 0 ? `${fallback}: ${trimmed}` : fallback;
  return text.slice(0, 240);
}

const clamp = (v, max) => (Number.isFinite(max) ? Math.min(Math.max(v, 0), max) : Math.max(v, 0));

// `beats`: [{ index, action, point, to, text, dwellMs, label, ref }] in capture coordinates.
export function beatsToGestures(beats, { startPoint = null, clockStartMs = 0, bounds = null, idPrefix = "beat" } = {}) {
  if (!Array.isArray(beats) || beats.length === 0) throw new Error("compose needs at least one beat");
  beats.forEach((beat, i) => {
    const index = beat.index ?? i;
    if (!finitePoint(beat.point)) throw new Error(`beat ${index} has no resolved point`);
    const action = beat.action ?? "click";
    if (!["click", "dwell", "drag", "key", "type"].includes(action)) {
      throw new Error(`beat ${index} has unknown action '${action}'; expected click, dwell, drag, key or type`);
    }
    if (action === "type" && !(typeof beat.text === "string" && beat.text.length > 0)) throw new Error(`beat ${index} is a type beat with no text`);
    if (action === "drag" && !finitePoint(beat.to)) throw new Error(`beat ${index} is a drag, so it needs a 'to' point to drag towards`);
  });

  const first = beats[0].point;
  let cursor = finitePoint(startPoint) ? { ...startPoint }
    : { x: clamp(first.x - APPROACH_DX, bounds?.width), y: clamp(first.y - APPROACH_DY, bounds?.height) };
  let time = clockStartMs;
  const gestures = [];
  const activations = [];
  const ends = [];

  beats.forEach((beat, i) => {
    const index = beat.index ?? i;
    const action = beat.action ?? "click";
    const point = beat.point;
    const travel = travelMsForDistance(Math.hypot(point.x - cursor.x, point.y - cursor.y));
    const click = action === "click";
    const settle = click ? SETTLE_MS : 0;
    const hold = click ? HOLD_MS : 0;
    const pause = Math.round(Number.isFinite(beat.dwellMs) ? beat.dwellMs : click ? CLICK_PAUSE_MS : OTHER_PAUSE_MS);
    const gesture = {
      beatIndex: index, id: `${idPrefix}-${index}`, atMs: time, points: [at(cursor), at(point)], durationMs: travel,
      easing: "natural", pathShape: "natural", settleBeforeClickMs: settle, clickHoldMs: hold, pauseAfterMs: pause, clickAtEnd: click,
    };
    if (ends.some((e) => Math.abs(e.x - point.x) <= 0.5 && Math.abs(e.y - point.y) <= 0.5)) {
      gesture.revisitReason = reason(beat.label, "the performance acts on this control more than once");
    }
    if (pause > 3000) gesture.pauseReason = reason(beat.label, "the result of this step needs time to be read on screen");
    const base = { index, ref: beat.ref ?? null, label: beat.label ?? null };

    if (action === "drag") {
      gesture.pauseAfterMs = DRAG_LEAD_MS;
      delete gesture.pauseReason;
      gestures.push(gesture);
      ends.push(point);
      time += travel + DRAG_LEAD_MS;
      const dragMs = travelMsForDistance(Math.hypot(beat.to.x - point.x, beat.to.y - point.y));
      activations.push({ ...base, kind: "drag", atMs: time + DRAG_LEAD_MS, durationMs: dragMs });
      const pull = {
        beatIndex: index, id: `${idPrefix}-${index}-drag`, atMs: time, points: [at(point), at(beat.to)], durationMs: dragMs,
        easing: "natural", pathShape: "natural", settleBeforeClickMs: 0, clickHoldMs: 0, pauseAfterMs: pause, clickAtEnd: false,
        dragFromStart: true, leadInMs: DRAG_LEAD_MS,
      };
      if (pause > 3000) pull.pauseReason = reason(beat.label, "the result of this step needs time to be read on screen");
      gestures.push(pull);
      ends.push(beat.to);
      time += DRAG_LEAD_MS + dragMs + pause;
      cursor = { ...beat.to };
      return;
    }

    let typing = 0;
    if (click) activations.push({ ...base, kind: "click", atMs: time + travel + SETTLE_MS });
    else if (action === "key") activations.push({ ...base, kind: "key", atMs: time + travel });
    else if (action === "type") {
      typing = Math.max(0, [...beat.text].length - 1) * TYPE_INTERVAL_MS + 80;
      activations.push({ ...base, kind: "type", atMs: time + travel, durationMs: typing });
      gesture.pauseAfterMs = pause + typing;
    }
    gestures.push(gesture);
    ends.push(point);
    time += travel + settle + hold + pause + typing;
    cursor = { ...point };
  });

  return { gestures, activations, totalMs: time - clockStartMs, endPoint: cursor };
}

// Gestures as the choreography command takes them: long reading holds are capped on the wire (the
// runner still waits the whole segment), and a long gap says why.
export function nativeGestures(gestures) {
  let previousEnd = null;
  return gestures.map(({ beatIndex, ...g }) => {
    const wire = { ...g, pauseAfterMs: Math.min(g.pauseAfterMs, WIRE_PAUSE_CAP_MS) };
    if (previousEnd !== null && wire.atMs - previousEnd > LONG_GAP_MS && wire.pauseReason === undefined) {
      wire.pauseReason = "Allow time to read the preceding result before continuing";
    }
    previousEnd = wire.atMs + wire.durationMs + (wire.leadInMs ?? 0) + wire.settleBeforeClickMs + wire.clickHoldMs + wire.pauseAfterMs;
    return wire;
  });
}
