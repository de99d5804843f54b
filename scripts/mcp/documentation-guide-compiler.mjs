// The built-in guides of the guide workflow: each shipped guide is a data file under guides/ (the
// editor choreography over stable control ids, the pointer path between them, the zoom and render
// policies), calibrated against the live editor and compiled into a guide a documentation job reads.
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";

import { readCompiledGuide } from "./documentation-job-plan.mjs";
import { fail, isMap, known, TAKE_SCHEMA } from "./documentation-take-spec.mjs";

export const GUIDE_DATA_SCHEMA = "framewell.documentation-guide/v1";
const CHOREOGRAPHY_SCHEMA = "framewell.choreography/v1";

// The built-in guides by number; `data` names the file of a guide this build compiles.
export const BUILT_IN_GUIDES = new Map([
  [11, { name: "Editor Overview", slug: "editor-overview", data: "editor-overview.json" }],
  [12, { name: "Settings", slug: "settings" }],
  [16, { name: "Cursor & Click Effects", slug: "cursor-click-effects" }],
  [17, { name: "Zoom", slug: "zoom" }],
  [19, { name: "Annotations", slug: "annotations", data: "annotations.json" }],
  [23, { name: "3D Scenes", slug: "3d-scenes" }],
  [24, { name: "3D Objects", slug: "3d-objects" }],
]);

export const UNSUPPORTED_GUIDE = "the MCP-native guide compiler supports guides 11 (Editor Overview), 12 (Settings), 16 (Cursor & Click Effects), 17 (Zoom), 19 (Annotations), 23 (3D Scenes), and 24 (3D Objects)";

// The walkthrough press of each control provider and the inspect command that measures its controls.
const PROVIDERS = {
  overview: { press: "activate-editor-overview-control", inspect: "inspect-editor-overview-layout" },
  annotation: { press: "activate-annotation-control", inspect: "inspect-annotation-sidebar-layout" },
};
const PREPARE_COMMANDS = ["prepare-editor-overview", "prepare-annotation-sidebar", "prepare-sidebar-panel"];
// The preparations an editor script may repeat at its start; the others run only at calibration.
const SCRIPT_PREPARE_COMMANDS = ["prepare-annotation-sidebar", "prepare-sidebar-panel"];
const CONTROL_ID = /^[a-z][a-z0-9.-]{0,63}$/;
const STEP_ID = /^[a-z0-9](?:[a-z0-9-]{0,62}[a-z0-9])?$/;

// Pointer timing of every press (the take rules' defaults, written out so the script can use them).
const SETTLE_MS = 100;
const HOLD_MS = 110;
// The editor's press action starts this long before the pointer's button edge and waits for it.
const PRESS_LEAD_MS = 250;
const ACTION_TIMEOUT_MS = 10000;
// A control's rectangle may differ this much between the snapshot and the provider's inspection
// (the inspection rounds to whole pixels).
const RECT_TOLERANCE = 1;

// The guide `number` as its table entry; refuses numbers outside the table and guides without data.
export function builtInGuide(number) {
  const entry = Number.isInteger(number) ? BUILT_IN_GUIDES.get(number) : undefined;
  if (!entry) fail(UNSUPPORTED_GUIDE);
  if (!entry.data) fail(`guide ${number} is not compiled in this build`);
  return { number, ...entry };
}

function whole(value, field, min, max) {
  if (!Number.isInteger(value) || value < min || value > max) fail(`${field} must be an integer ${min} to ${max}`);
  return value;
}
function reason(value, field) {
  if (value === undefined) return undefined;
  if (typeof value !== "string" || value.trim().length < 8 || value.trim().length > 240) fail(`${field} must be a text of 8 to 240 characters`);
  return value;
}
function controlId(value, field) {
  if (typeof value !== "string" || !CONTROL_ID.test(value)) fail(`${field} must be a stable semantic control id`);
  return value;
}

// Reads a guide's data file text; `entry` is its table entry. Every refusal names the file and field.
export function readGuideData(text, entry) {
  const file = `guides/${entry.data}`;
  let d;
  try {
    d = JSON.parse(text);
  } catch (error) {
    fail(`${file} is not JSON: ${error.message}`);
  }
  try {
    known(d, "guide", ["schemaVersion", "guide", "name", "slug", "revision", "captureProfile", "prepare", "startProvider", "startControlId", "leadInMs", "tailMs", "steps", "autoZoomPolicy", "downstreamRender"]);
    if (d.schemaVersion !== GUIDE_DATA_SCHEMA) fail(`schemaVersion must be ${GUIDE_DATA_SCHEMA}`);
    if (d.guide !== entry.number || d.name !== entry.name || d.slug !== entry.slug) fail(`guide, name and slug must be ${entry.number}, "${entry.name}" and "${entry.slug}"`);
    whole(d.revision, "revision", 1, 1000000);
    known(d.captureProfile, "captureProfile", ["logicalWidth", "logicalHeight", "effectiveBackingScale"]);
    whole(d.captureProfile.logicalWidth, "captureProfile.logicalWidth", 640, 3840);
    whole(d.captureProfile.logicalHeight, "captureProfile.logicalHeight", 360, 2160);
    if (d.captureProfile.effectiveBackingScale !== 2) fail("captureProfile.effectiveBackingScale must be 2");
    known(d.prepare, "prepare", ["command", "args"]);
    if (!PREPARE_COMMANDS.includes(d.prepare.command)) fail(`prepare.command must be one of ${PREPARE_COMMANDS.join(", ")}`);
    if (d.prepare.args !== undefined && !isMap(d.prepare.args)) fail("prepare.args must be an object");
    if (!PROVIDERS[d.startProvider]) fail(`startProvider must be one of ${Object.keys(PROVIDERS).join(", ")}`);
    controlId(d.startControlId, "startControlId");
    whole(d.leadInMs, "leadInMs", 0, 3000);
    whole(d.tailMs, "tailMs", 0, 3000);
    if (!Array.isArray(d.steps) || d.steps.length < 1 || d.steps.length > 50) fail("steps must hold 1 to 50 steps");
    const ids = new Set();
    d.steps.forEach((s, i) => {
      const field = `steps[${i}]`;
      known(s, field, ["id", "provider", "controlId", "command", "moveMs", "dwellMs", "revisitReason", "routeReason"]);
      if (typeof s.id !== "string" || !STEP_ID.test(s.id) || ids.has(s.id)) fail(`${field}.id must be a unique lowercase step id`);
      ids.add(s.id);
      const provider = PROVIDERS[s.provider];
      if (!provider) fail(`${field}.provider must be one of ${Object.keys(PROVIDERS).join(", ")}`);
      controlId(s.controlId, `${field}.controlId`);
      if (s.command !== provider.press) fail(`${field}.command must be ${provider.press}`);
      whole(s.moveMs, `${field}.moveMs`, 140, 5000);
      whole(s.dwellMs, `${field}.dwellMs`, 0, 2000);
      reason(s.revisitReason, `${field}.revisitReason`);
      reason(s.routeReason, `${field}.routeReason`);
    });
  } catch (error) {
    fail(`${file}: ${error.message}`);
  }
  return d;
}

// The data of a compilable built-in guide, read from its file beside this module, with its hash.
export async function loadGuide(number) {
  const entry = builtInGuide(number);
  const text = await readFile(new URL(`./guides/${entry.data}`, import.meta.url), "utf8");
  return { entry, data: readGuideData(text, entry), dataHash: createHash("sha256").update(text, "utf8").digest("hex") };
}

const centre = (r) => ({ x: Math.round((r.x + r.width / 2) * 1000) / 1000, y: Math.round((r.y + r.height / 2) * 1000) / 1000 });
const isRect = (r) => r !== null && typeof r === "object" && [r.x, r.y, r.width, r.height].every(Number.isFinite) && r.width > 0 && r.height > 0;

// Calibrates the guide's controls against the live editor: runs its preparation, then reads the
// control inventory ("ui-snapshot") and each provider's own measurement of its controls (which the
// walkthrough presses look up). Every control must be live and enabled in its provider's
// measurement, inside the viewport, and where the inventory lists it under the same id, measured
// alike by both (a control that carries several ids is listed under its first). `editorCall`
// (command, args) sends one editor command to the guide's editor window. Answers {viewport,
// controls (id -> {rect, point}), evidence}.
export async function calibrateGuide(guide, editorCall, capture) {
  const { data, entry } = guide;
  const label = `guide ${entry.number} (${entry.name}) calibration`;
  const prepared = await editorCall(data.prepare.command, data.prepare.args ?? {});
  const wanted = [{ provider: data.startProvider, controlId: data.startControlId }, ...data.steps];
  const ids = [...new Set(wanted.map((w) => w.controlId))];
  const snapshot = await editorCall("ui-snapshot", { controlIds: ids });
  const viewport = snapshot?.viewport;
  if (viewport?.width !== capture.width || viewport?.height !== capture.height) {
    fail(`${label}: the editor viewport ${viewport?.width} x ${viewport?.height} is not the capture's ${capture.width} x ${capture.height}`);
  }
  const listed = snapshot?.controls ?? {};
  const measured = new Map();
  for (const provider of [...new Set(wanted.map((w) => w.provider))]) {
    const asked = [...new Set(wanted.filter((w) => w.provider === provider).map((w) => w.controlId))];
    const answer = await editorCall(PROVIDERS[provider].inspect, { controlIds: asked });
    for (const c of answer?.controls ?? []) measured.set(`${provider}:${c.controlId}`, c);
  }
  const controls = {};
  const confirmed = [];
  for (const { provider, controlId: id } of wanted) {
    const m = measured.get(`${provider}:${id}`);
    if (!m || !isRect(m.rect)) fail(`${label}: ${provider} control ${id} is not on screen`);
    if (m.enabled !== true) fail(`${label}: ${provider} control ${id} is disabled`);
    const point = centre(m.rect);
    if (!(point.x >= 0 && point.x <= viewport.width && point.y >= 0 && point.y <= viewport.height)) fail(`${label}: control ${id} lies outside the viewport`);
    const c = listed[id];
    if (c !== undefined) {
      if (!isRect(c.rect) || ["x", "y", "width", "height"].some((k) => Math.abs(m.rect[k] - c.rect[k]) > RECT_TOLERANCE)) {
        fail(`${label}: control ${id} measures ${JSON.stringify(m.rect)} where the snapshot shows ${JSON.stringify(c.rect)}`);
      }
      if (c.disabled === true) fail(`${label}: control ${id} is disabled`);
      if (!confirmed.includes(id)) confirmed.push(id);
    }
    controls[id] = { rect: m.rect, point };
  }
  return { viewport, controls, evidence: { prepared, snapshotConfirmed: confirmed, snapshotControlCount: Object.keys(listed).length, inspectedControlCount: measured.size } };
}

// The take's pointer gestures and editor script from the calibrated controls: one gesture from
// each control to the next ending in a click, and the press of each control on its button edge.
function choreography(data, controls, capture) {
  const gestures = [];
  const targets = [];
  const actions = SCRIPT_PREPARE_COMMANDS.includes(data.prepare.command)
    ? [{ id: "prepare", atMs: 0, command: data.prepare.command, timeoutMs: ACTION_TIMEOUT_MS, args: data.prepare.args ?? {} }]
    : [];
  let from = controls[data.startControlId].point;
  let atMs = data.leadInMs;
  for (const step of data.steps) {
    const to = controls[step.controlId].point;
    const gesture = {
      id: `move-${step.id}`, atMs, points: [from, to], durationMs: step.moveMs, settleBeforeClickMs: SETTLE_MS, clickHoldMs: HOLD_MS,
      pauseAfterMs: step.dwellMs, clickAtEnd: true,
    };
    if (step.revisitReason) gesture.revisitReason = step.revisitReason;
    if (step.routeReason) gesture.routeReason = step.routeReason;
    gestures.push(gesture);
    const pressAtMs = atMs + step.moveMs + SETTLE_MS;
    targets.push({ id: `control-${step.id}`, provider: step.provider, controlId: step.controlId, required: true, metadata: { calibratedRect: controls[step.controlId].rect } });
    actions.push({
      id: `press-${step.id}`, atMs: Math.max(1, pressAtMs - PRESS_LEAD_MS), command: step.command, targetId: `control-${step.id}`, timeoutMs: ACTION_TIMEOUT_MS,
      args: {
        controlId: step.controlId, targetPoint: { x: to.x / capture.width, y: to.y / capture.height }, captureLogicalWidth: capture.width,
        captureLogicalHeight: capture.height, pointerDownAtMs: pressAtMs, pointerUpAtMs: pressAtMs + HOLD_MS,
      },
    });
    atMs = pressAtMs + HOLD_MS + step.dwellMs;
    from = to;
  }
  return { gestures, targets, actions, durationMs: atMs + data.tailMs };
}

// Compiles a calibrated guide into the compiled guide of a job plan. `live`: {editorWindow,
// editorInstanceId, recorderInstanceId, captureTargetId, profile (the attested capture profile)}.
export function compileGuide(guide, calibration, live) {
  const { data, entry } = guide;
  const capture = { width: live.profile.logicalWidth, height: live.profile.logicalHeight };
  const { gestures, targets, actions, durationMs } = choreography(data, calibration.controls, capture);
  const takeId = `framewell-guide-${entry.number}-${entry.slug}-r${data.revision}`;
  const spec = {
    schemaVersion: TAKE_SCHEMA, id: takeId, durationMs, editorWindowLabel: live.editorWindow, editorInstanceId: live.editorInstanceId,
    recorderInstanceId: live.recorderInstanceId,
    editorScript: { schemaVersion: CHOREOGRAPHY_SCHEMA, id: takeId, durationMs, failurePolicy: "stop", targets, actions },
    capture: {
      mode: "editor-window", targetId: live.captureTargetId, fps: 60, audioSource: "None", showCursor: false,
      backgroundCaptureProfile: live.profile, openEditorOnStop: false,
    },
    pointerTrack: { coordinateSpace: "capture", gestures },
    isolation: { kind: "framewell-virtual-display" },
  };
  const { compiled } = readCompiledGuide({ version: 1, spec, slug: entry.slug, autoZoomPolicy: data.autoZoomPolicy, downstreamRender: data.downstreamRender });
  return {
    compiled,
    evidence: {
      guide: entry.number, name: entry.name, slug: entry.slug, revision: data.revision, dataFile: `guides/${entry.data}`, dataHash: guide.dataHash,
      viewport: calibration.viewport, controls: calibration.controls, ...calibration.evidence, takeId, durationMs,
      gestureCount: gestures.length, actionCount: actions.length,
    },
  };
}
