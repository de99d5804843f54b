// The reader of documentation take specs: every key known, every limit checked, every
// refusal naming its field. Answers the spec with its defaults filled in.
import { readExternalActionTrack } from "./external-action-track.mjs";

export const TAKE_SCHEMA = "framewell.documentation-take/v1";
export const MAX_TAKE_DURATION_MS = 1200000;
export const MAX_GESTURES = 500;
export const MAX_GAP_MS = 3000;
const EXACT_WINDOW = "unattended documentation requires capture.targetId for one exact window on the active isolated display; display/area defaults and physical-display fallback are forbidden";

// Shared with the documentation job plan's reader.
export const fail = (text) => {
  throw new Error(text);
};
export const isMap = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

export function known(value, field, keys) {
  if (!isMap(value)) fail(`${field} must be an object`);
  for (const key of Object.keys(value)) if (!keys.includes(key)) fail(`${field}.${key} is not a known field`);
  return value;
}
function integer(value, field, min, max, fallback) {
  if (value === undefined && fallback !== undefined) return fallback;
  if (!Number.isInteger(value) || value < min || value > max) fail(`${field} must be an integer ${min} to ${max}`);
  return value;
}
function number(value, field, min, max) {
  if (typeof value !== "number" || !Number.isFinite(value) || value < min || value > max) fail(`${field} must be a number ${min} to ${max}`);
  return value;
}
function boolean(value, field, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== "boolean") fail(`${field} must be true or false`);
  return value;
}
function choice(value, field, names, fallback) {
  if (value === undefined && fallback !== undefined) return fallback;
  if (!names.includes(value)) fail(`${field} must be ${names.map((n) => `"${n}"`).join(", ")}`);
  return value;
}
function text(value, field, min, max) {
  const length = typeof value === "string" ? [...value.trim()].length : -1;
  if (length < min || length > max) fail(`${field} must be a text of ${min} to ${max} characters`);
  return value;
}
export function isTakeIdentifier(value) {
  return typeof value === "string" && value.length <= 128 && /^[A-Za-z0-9](?:[A-Za-z0-9._:-]*[A-Za-z0-9])?$/.test(value);
}
function identifier(value, field) {
  if (!isTakeIdentifier(value)) fail(`${field} must be an identifier of letters and digits with inner ".", "_", ":" or "-", at most 128 characters`);
  return value;
}

const SCREEN_KEYS = ["mode", "targetId", "appName", "titleContains", "fps", "audioSource", "showCursor", "recordOtherFramewellInstances", "openEditorOnStop"];
const TELEMETRY_KEYS = ["mode", "width", "height", "fps", "openEditorOnStop"];
const EDITOR_KEYS = ["mode", "targetId", "appName", "titleContains", "fps", "audioSource", "showCursor", "backgroundCaptureProfile", "openEditorOnStop"];
const PROFILE_KEYS = [
  "mode", "logicalWidth", "logicalHeight", "encodedWidth", "encodedHeight", "displayBackingScale", "pageZoom", "effectiveBackingScale",
  "sourcePixelWidth", "sourcePixelHeight", "sourceLogicalWidth", "sourceLogicalHeight", "nativeSurfaceAttested", "pageZoomAttested",
  "effectiveBackingScaleAttested",
];

function windowChoice(c, out) {
  if (c.targetId !== undefined) out.targetId = integer(c.targetId, "capture.targetId", 1, 4294967295);
  if (c.appName !== undefined) out.appName = text(c.appName, "capture.appName", 1, 240);
  if (c.titleContains !== undefined) out.titleContains = text(c.titleContains, "capture.titleContains", 1, 240);
}

export function readCaptureProfile(p, field) {
  known(p, field, PROFILE_KEYS);
  const missing = PROFILE_KEYS.find((key) => p[key] === undefined);
  if (missing) fail(`${field}.${missing} is required`);
  choice(p.mode, `${field}.mode`, ["native-display-backing", "physical-window-page-zoom"]);
  integer(p.logicalWidth, `${field}.logicalWidth`, 640, 3840);
  integer(p.logicalHeight, `${field}.logicalHeight`, 360, 2160);
  integer(p.encodedWidth, `${field}.encodedWidth`, 640, 7680);
  integer(p.encodedHeight, `${field}.encodedHeight`, 360, 7680);
  number(p.displayBackingScale, `${field}.displayBackingScale`, 0.25, 8);
  number(p.pageZoom, `${field}.pageZoom`, 0.25, 4);
  number(p.effectiveBackingScale, `${field}.effectiveBackingScale`, 0.25, 16);
  for (const key of ["sourcePixelWidth", "sourcePixelHeight", "sourceLogicalWidth", "sourceLogicalHeight"]) integer(p[key], `${field}.${key}`, 1, 15360);
  for (const key of ["nativeSurfaceAttested", "pageZoomAttested", "effectiveBackingScaleAttested"]) boolean(p[key], `${field}.${key}`);
  return { ...p };
}

function readCapture(c = {}, field = "capture") {
  if (!isMap(c)) fail(`${field} must be an object`);
  const mode = choice(c.mode, `${field}.mode`, ["screen", "telemetry", "editor-telemetry", "editor-window"], "screen");
  for (const key of ["displayIndex", "area"]) if (c[key] !== undefined) fail(`${field}.${key}: ${EXACT_WINDOW}`);
  const out = { mode };
  if (mode === "telemetry") {
    known(c, field, TELEMETRY_KEYS);
    out.width = integer(c.width, `${field}.width`, 640, 7680);
    out.height = integer(c.height, `${field}.height`, 360, 7680);
    out.fps = integer(c.fps, `${field}.fps`, 1, 120, 60);
  } else if (mode === "screen") {
    known(c, field, SCREEN_KEYS);
    windowChoice(c, out);
    out.fps = integer(c.fps, `${field}.fps`, 1, 120, 60);
    out.audioSource = choice(c.audioSource, `${field}.audioSource`, ["None", "SystemAudio", "Microphone", "Both"], "None");
    out.showCursor = boolean(c.showCursor, `${field}.showCursor`, false);
    out.recordOtherFramewellInstances = boolean(c.recordOtherFramewellInstances, `${field}.recordOtherFramewellInstances`, false);
  } else {
    known(c, field, EDITOR_KEYS);
    windowChoice(c, out);
    out.fps = integer(c.fps, `${field}.fps`, 60, 60, 60);
    out.audioSource = choice(c.audioSource, `${field}.audioSource`, ["None"], "None");
    if (boolean(c.showCursor, `${field}.showCursor`, false) !== false) fail(`${field}.showCursor must be false in ${mode} mode`);
    out.showCursor = false;
    if (c.backgroundCaptureProfile !== undefined) out.backgroundCaptureProfile = readCaptureProfile(c.backgroundCaptureProfile, `${field}.backgroundCaptureProfile`);
  }
  out.openEditorOnStop = boolean(c.openEditorOnStop, `${field}.openEditorOnStop`, false);
  return out;
}

const ENVIRONMENT_KEYS = [
  "kind", "environmentId", "displayId", "logicalWidth", "logicalHeight", "physicalWidth", "physicalHeight", "scale", "backgroundOnly",
  "focusRequested", "windowOrderingRequested", "physicalPointerEvents", "globalPointerEvents", "attestedAtUnixMs", "validUntilUnixMs",
];
function readIsolation(i, mode) {
  const fallback = mode === "telemetry" ? "telemetry-only" : "framewell-virtual-display";
  if (i === undefined) return { kind: fallback };
  if (!isMap(i)) fail("isolation must be an object");
  const kind = choice(i.kind, "isolation.kind", ["framewell-virtual-display", "external-isolated-environment", "telemetry-only"]);
  if ((kind === "telemetry-only") !== (mode === "telemetry")) fail(`isolation.kind ${kind} does not fit capture.mode ${mode}`);
  if (kind !== "external-isolated-environment") {
    known(i, "isolation", ["kind"]);
    return { kind };
  }
  known(i, "isolation", ENVIRONMENT_KEYS);
  const e = { kind, environmentId: identifier(i.environmentId, "isolation.environmentId"), displayId: integer(i.displayId, "isolation.displayId", 1, 4294967295) };
  for (const key of ["logicalWidth", "logicalHeight", "physicalWidth", "physicalHeight"]) e[key] = integer(i[key], `isolation.${key}`, 1, 32768);
  e.scale = number(i.scale, "isolation.scale", 1, 4);
  if (Math.abs(e.logicalWidth * e.scale - e.physicalWidth) > 1 || Math.abs(e.logicalHeight * e.scale - e.physicalHeight) > 1) {
    fail("isolation.scale times the logical size must match the physical size within 1");
  }
  if (i.backgroundOnly !== true) fail("isolation.backgroundOnly must be true");
  for (const key of ["focusRequested", "windowOrderingRequested", "physicalPointerEvents", "globalPointerEvents"]) {
    if (boolean(i[key], `isolation.${key}`, false) !== false) fail(`isolation.${key} must be false`);
    e[key] = false;
  }
  e.backgroundOnly = true;
  e.attestedAtUnixMs = integer(i.attestedAtUnixMs, "isolation.attestedAtUnixMs", 0, Number.MAX_SAFE_INTEGER);
  e.validUntilUnixMs = integer(i.validUntilUnixMs, "isolation.validUntilUnixMs", 0, Number.MAX_SAFE_INTEGER);
  const span = e.validUntilUnixMs - e.attestedAtUnixMs;
  if (span <= 0 || span > 30 * 60 * 1000) fail("isolation.validUntilUnixMs must be after attestedAtUnixMs and at most 30 minutes later");
  return e;
}

const GESTURE_KEYS = [
  "id", "atMs", "points", "durationMs", "leadInMs", "settleBeforeClickMs", "clickHoldMs", "pauseAfterMs", "clickAtEnd", "dragFromStart",
  "easing", "pathShape", "revisitReason", "routeReason", "pauseReason",
];

// Milliseconds from a gesture's start to its press (the button edge) and to its end.
export function gestureTiming(g) {
  const pressAtMs = g.clickAtEnd ? g.atMs + g.leadInMs + g.durationMs + g.settleBeforeClickMs : g.atMs + g.leadInMs;
  const endAtMs = g.atMs + g.leadInMs + g.durationMs + (g.clickAtEnd ? g.settleBeforeClickMs + g.clickHoldMs : 0) + g.pauseAfterMs;
  return { pressAtMs, endAtMs };
}

const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

function readGesture(g, field, space, takeDurationMs) {
  known(g, field, GESTURE_KEYS);
  const limit = space === "normalized" ? [0, 1] : [-100000, 100000];
  if (!Array.isArray(g.points) || g.points.length < 2 || g.points.length > 64) fail(`${field}.points must hold 2 to 64 points`);
  const points = g.points.map((p, i) => {
    known(p, `${field}.points[${i}]`, ["x", "y"]);
    return { x: number(p.x, `${field}.points[${i}].x`, ...limit), y: number(p.y, `${field}.points[${i}].y`, ...limit) };
  });
  const out = {
    id: identifier(g.id, `${field}.id`),
    atMs: integer(g.atMs, `${field}.atMs`, 0, takeDurationMs),
    points,
    durationMs: integer(g.durationMs, `${field}.durationMs`, 140, 5000),
    leadInMs: integer(g.leadInMs, `${field}.leadInMs`, 0, 2000, 0),
    settleBeforeClickMs: integer(g.settleBeforeClickMs, `${field}.settleBeforeClickMs`, 0, 2000, 100),
    clickHoldMs: integer(g.clickHoldMs, `${field}.clickHoldMs`, 0, 2000, 110),
    pauseAfterMs: integer(g.pauseAfterMs, `${field}.pauseAfterMs`, 0, 2000, 300),
    clickAtEnd: boolean(g.clickAtEnd, `${field}.clickAtEnd`, false),
    dragFromStart: boolean(g.dragFromStart, `${field}.dragFromStart`, false),
    easing: choice(g.easing, `${field}.easing`, ["natural", "easeInOut", "linear"], "natural"),
    pathShape: choice(g.pathShape, `${field}.pathShape`, ["natural", "direct"], "natural"),
  };
  if (out.clickAtEnd && out.dragFromStart) fail(`${field} cannot combine clickAtEnd with dragFromStart`);
  for (const key of ["revisitReason", "routeReason", "pauseReason"]) if (g[key] !== undefined) out[key] = text(g[key], `${field}.${key}`, 8, 240);
  return out;
}

function readPointerTrack(p, takeDurationMs) {
  known(p, "pointerTrack", ["coordinateSpace", "gestures"]);
  const space = choice(p.coordinateSpace, "pointerTrack.coordinateSpace", ["capture", "screen", "normalized"], "capture");
  if (!Array.isArray(p.gestures) || p.gestures.length < 1 || p.gestures.length > MAX_GESTURES) fail(`pointerTrack.gestures must hold 1 to ${MAX_GESTURES} gestures`);
  const continuity = space === "normalized" ? 0.0005 : 0.5;
  const meaningful = space === "normalized" ? 0.005 : 3;
  const seen = new Set();
  const anchors = [];
  let previous = null;
  const gestures = p.gestures.map((raw, i) => {
    const field = `pointerTrack.gestures[${i}]`;
    const g = readGesture(raw, field, space, takeDurationMs);
    if (seen.has(g.id)) fail(`${field}.id ${g.id} is used by another gesture`);
    seen.add(g.id);
    const first = g.points[0];
    const last = g.points[g.points.length - 1];
    if (previous) {
      if (distance(first, previous.end) > continuity) fail(`${field} breaks cursor continuity: it must start at the previous end point (${previous.end.x}, ${previous.end.y})`);
      if (distance(last, previous.end) <= meaningful && g.revisitReason === undefined) fail(`${field} ends where the previous gesture ended and needs revisitReason`);
    }
    if (g.revisitReason === undefined && anchors.slice(0, -1).some((a) => distance(a, last) <= meaningful)) {
      fail(`${field} returns to an earlier anchor and needs revisitReason`);
    }
    const direct = distance(first, last);
    let route = 0;
    for (let k = 1; k < g.points.length; k += 1) route += distance(g.points[k - 1], g.points[k]);
    if (direct > meaningful && route > 1.8 * direct && g.routeReason === undefined) fail(`${field} takes a route longer than 1.8 times the direct distance and needs routeReason`);
    const { endAtMs } = gestureTiming(g);
    if (previous) {
      if (g.atMs < previous.endAtMs) fail(`${field} overlaps the previous gesture by ${previous.endAtMs - g.atMs} ms`);
      if (g.atMs - previous.endAtMs > MAX_GAP_MS && g.pauseReason === undefined) fail(`${field}.atMs leaves more than ${MAX_GAP_MS} ms idle and needs pauseReason`);
    }
    if (endAtMs > takeDurationMs) fail(`${field} ends at ${endAtMs} ms, after the take's durationMs ${takeDurationMs}`);
    if (anchors.length === 0) anchors.push(first);
    anchors.push(last);
    previous = { end: last, endAtMs };
    return g;
  });
  return { coordinateSpace: space, gestures };
}

const TAKE_KEYS = [
  "schemaVersion", "id", "durationMs", "armLeadMs", "editorWindowLabel", "editorInstanceId", "recorderInstanceId", "editorScript", "capture",
  "pointerTrack", "externalActionTrack", "isolation",
];

// Reads a take spec; throws a text naming the field.
export function readTakeSpec(spec) {
  if (!isMap(spec)) fail("spec must be an object");
  known(spec, "spec", TAKE_KEYS);
  if (spec.schemaVersion !== TAKE_SCHEMA) fail(`schemaVersion must be ${TAKE_SCHEMA}`);
  const take = {
    schemaVersion: TAKE_SCHEMA,
    id: identifier(spec.id, "id"),
    durationMs: integer(spec.durationMs, "durationMs", 1, MAX_TAKE_DURATION_MS),
    armLeadMs: integer(spec.armLeadMs, "armLeadMs", 250, 30000, 750),
  };
  if (spec.editorWindowLabel !== undefined) {
    if (typeof spec.editorWindowLabel !== "string" || !/^editor-[1-9][0-9]*$/.test(spec.editorWindowLabel)) fail("editorWindowLabel must be \"editor-<n>\"");
    take.editorWindowLabel = spec.editorWindowLabel;
  }
  for (const key of ["editorInstanceId", "recorderInstanceId"]) if (spec[key] !== undefined) take[key] = text(spec[key], key, 1, 256).trim();
  take.capture = readCapture(spec.capture);
  take.isolation = readIsolation(spec.isolation, take.capture.mode);
  if (spec.editorScript !== undefined) {
    if (!isMap(spec.editorScript)) fail("editorScript must be an editor choreography script object");
    const scriptDuration = spec.editorScript.durationMs;
    if (scriptDuration !== undefined && !(Number.isFinite(scriptDuration) && scriptDuration <= take.durationMs)) {
      fail(`editorScript.durationMs may not exceed the take's durationMs ${take.durationMs}`);
    }
    take.editorScript = spec.editorScript;
  }
  if (spec.pointerTrack !== undefined) take.pointerTrack = readPointerTrack(spec.pointerTrack, take.durationMs);
  if (spec.externalActionTrack !== undefined) {
    take.externalActionTrack = readExternalActionTrack(spec.externalActionTrack, "externalActionTrack");
    if (take.externalActionTrack.durationMs > take.durationMs) fail(`externalActionTrack.durationMs may not exceed the take's durationMs ${take.durationMs}`);
    if (take.capture.mode === "telemetry") fail("externalActionTrack requires screen capture; telemetry mode has no live window coordinate space");
  }
  if (take.editorScript === undefined && take.externalActionTrack === undefined) fail("documentation take requires editorScript or a validated externalActionTrack");
  if (take.isolation.kind === "external-isolated-environment" && take.editorScript !== undefined) fail("isolation.kind external-isolated-environment is only for external-only takes without editorScript");
  if (take.capture.mode.startsWith("editor-")) {
    if (take.editorWindowLabel === undefined) fail(`editorWindowLabel is required in ${take.capture.mode} mode`);
    if (take.editorInstanceId === undefined || take.recorderInstanceId === undefined || take.editorInstanceId === take.recorderInstanceId) {
      fail(`${take.capture.mode} mode needs two different instances in editorInstanceId and recorderInstanceId`);
    }
  }
  // The original external track is what the application reads and hashes.
  if (take.externalActionTrack !== undefined) take.externalActionTrackSource = spec.externalActionTrack;
  return take;
}
