// The toolkit's reader of external action tracks: the same records, defaults, refusal texts and
// field rules as the application's track reader and compiler (everything that does not depend on
// live windows or on the Accessibility permission), so a track is refused before it is sent.
// Each text is "<field>: <reader's text>"; the part after the first ": " is the application's.

export const EXTERNAL_ACTION_SCHEMA = "framewell.external-actions/v1";
export const MAX_TRACK_DURATION_MS = 1200000;
export const MAX_TARGETS = 64;
export const MAX_ACTIONS = 1000;
export const MAX_TRACK_JSON_BYTES = 2097152;

const TYPES = ["focus", "click", "drag", "typeText", "key", "scroll"];
const METHODS = ["accessibility", "pidEvent"];
const PHASES = ["trigger", "option"];
const MODIFIERS = ["shift", "control", "option", "command"];
const POLICIES = ["stop", "continue"];
const POINTER_CONTROLS = ["background", "exclusive"];
const INTEGERS = {
  u8: [0, 255], u16: [0, 65535], u32: [0, 4294967295], i32: [-2147483648, 2147483647], u64: [0, Number.MAX_SAFE_INTEGER],
};

class TrackError extends Error {}
const refuse = (path, text) => {
  throw new TrackError(`${path}: ${text}`);
};
const isMap = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// A string as the application's texts quote it.
function quoted(text) {
  let out = "";
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (ch === "\"") out += "\\\"";
    else if (ch === "\\") out += "\\\\";
    else if (ch === "\n") out += "\\n";
    else if (ch === "\r") out += "\\r";
    else if (ch === "\t") out += "\\t";
    else if (c === 0) out += "\\0";
    else if (c < 0x20 || c === 0x7f) out += `\\u{${c.toString(16)}}`;
    else out += ch;
  }
  return `"${out}"`;
}

function found(v) {
  if (v === null || v === undefined) return "null";
  if (typeof v === "boolean") return `boolean \`${v}\``;
  if (typeof v === "number") return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === "string") return `string ${quoted(v)}`;
  return Array.isArray(v) ? "sequence" : "map";
}
const invalidType = (v, expected) => `invalid type: ${found(v)}, expected ${expected}`;
function oneOf(names) {
  const q = names.map((n) => `\`${n}\``);
  if (q.length === 1) return q[0];
  if (q.length === 2) return `${q[0]} or ${q[1]}`;
  return `one of ${q.join(", ")}`;
}

const readers = {
  string: (v, path) => (typeof v === "string" ? v : refuse(path, invalidType(v, "a string"))),
  bool: (v, path) => (typeof v === "boolean" ? v : refuse(path, invalidType(v, "a boolean"))),
  f64: (v, path) => (typeof v === "number" && Number.isFinite(v) ? v : refuse(path, invalidType(v, "f64"))),
};
function integer(kind) {
  const [min, max] = INTEGERS[kind];
  return (v, path) => {
    if (typeof v !== "number" || !Number.isInteger(v)) refuse(path, invalidType(v, kind));
    if (v < min || v > max) refuse(path, `invalid value: ${found(v)}, expected ${kind}`);
    return v;
  };
}
// A unit enumeration value: its name, or a one-key map {name: null} (actions also {name: {}}).
function unitVariant(names, { emptyMap = false } = {}) {
  return (v, path) => {
    let name = v;
    if (isMap(v) && Object.keys(v).length === 1) {
      const [key] = Object.keys(v);
      const inner = v[key];
      if (inner === null || (emptyMap && isMap(inner) && Object.keys(inner).length === 0)) name = key;
    }
    if (typeof name !== "string") refuse(path, invalidType(v, "string or map"));
    if (!names.includes(name)) refuse(path, `unknown variant \`${name}\`, expected ${oneOf(names)}`);
    return name;
  };
}
const listOf = (item) => (v, path) => {
  if (!Array.isArray(v)) refuse(path, invalidType(v, "a sequence"));
  return v.map((entry, i) => item(entry, `${path}[${i}]`));
};
const optional = (read) => (v, path) => (v === null ? null : read(v, path));

// A record by its field table [key, reader, "required" | default value, IN_ARRAYS?], from an object
// or from an array of its fields in order (after the tag of a `tagged` variant, whose object key
// "type" is read elsewhere). An array may end before a field with a default, except one marked
// IN_ARRAYS; `longerInSequence` words the text of a too-long array as the application does.
const IN_ARRAYS = true;
function record(what, fields, { tagged = false, longerInSequence = false } = {}) {
  const keys = fields.map(([key]) => key);
  const fromArray = (v, path) => {
    const first = tagged && v.length > 0 ? 1 : 0;
    const given = v.length - first;
    const out = {};
    for (const [i, [key, read, fallback, inArrays]] of fields.entries()) {
      if (i < given) out[key] = read(v[first + i], `${path}[${first + i}]`);
      else if (fallback === "required" || inArrays) refuse(path, `invalid length ${i}, expected ${what} with ${fields.length} element${fields.length === 1 ? "" : "s"}`);
      else out[key] = fallback;
    }
    if (given > fields.length) {
      refuse(path, longerInSequence ? `invalid length ${given}, expected ${fields.length} elements in sequence` : `invalid length ${given}, expected fewer elements in array`);
    }
    return out;
  };
  return (v, path) => {
    if (Array.isArray(v)) return fromArray(v, path);
    if (!isMap(v)) refuse(path, invalidType(v, what));
    // Members in the byte order of their keys, as the application reads them; then the missing ones.
    const out = {};
    for (const key of Object.keys(v).sort()) {
      if (v[key] === undefined || (tagged && key === "type")) continue;
      const field = fields.find(([name]) => name === key);
      if (!field) refuse(path, `unknown field \`${key}\`, expected ${oneOf(keys)}`);
      out[key] = field[1](v[key], `${path}.${key}`);
    }
    for (const [key, , fallback] of fields) {
      if (Object.hasOwn(out, key)) continue;
      if (fallback === "required") refuse(path, `missing field \`${key}\``);
      out[key] = fallback;
    }
    return out;
  };
}

const point = record("struct NormalizedPoint", [["x", readers.f64, "required"], ["y", readers.f64, "required"]], { longerInSequence: true });
const COMMON = [["id", readers.string, "required"], ["atMs", integer("u64"), "required"], ["targetId", readers.string, "required"]];
const VARIANTS = {
  focus: [["point", point, "required"]],
  click: [
    ["pointerGestureId", readers.string, "required"], ["point", point, "required"],
    ["method", unitVariant(METHODS, { emptyMap: true }), "accessibility"], ["accessibilityAction", optional(readers.string), null],
    ["clickCount", integer("u8"), 1], ["holdMs", integer("u64"), 90], ["selectInteractionId", optional(readers.string), null, IN_ARRAYS],
    ["selectPhase", optional(unitVariant(PHASES, { emptyMap: true })), null, IN_ARRAYS], ["optionLabel", optional(readers.string), null, IN_ARRAYS],
  ],
  drag: [
    ["pointerGestureId", readers.string, "required"], ["fromPoint", point, "required"], ["toPoint", point, "required"],
    ["durationMs", integer("u64"), "required"],
  ],
  typeText: [["text", readers.string, "required"], ["intervalMs", integer("u64"), 35]],
  key: [["keyCode", integer("u16"), "required"], ["modifiers", listOf(unitVariant(MODIFIERS, { emptyMap: true })), []], ["holdMs", integer("u64"), 55]],
  scroll: [
    ["point", point, "required"], ["deltaX", integer("i32"), 0], ["deltaY", integer("i32"), 0], ["durationMs", integer("u64"), 360],
    ["steps", integer("u16"), 18],
  ],
};
const VARIANT_READERS = Object.fromEntries(Object.entries(VARIANTS).map(([type, own]) => [
  type, record(`struct variant ExternalAction::${type[0].toUpperCase()}${type.slice(1)}`, [...COMMON, ...own], { tagged: true, longerInSequence: true }),
]));

// An action: an object with its "type", or an array whose first element is the type.
function action(v, path) {
  const list = Array.isArray(v);
  if (!isMap(v) && !list) refuse(path, invalidType(v, "internally tagged enum ExternalAction"));
  const type = list ? v[0] : v.type;
  const typePath = list ? `${path}[0]` : `${path}.type`;
  if (type === undefined) refuse(path, "missing field `type`");
  if (typeof type !== "string") refuse(typePath, invalidType(type, "variant identifier"));
  if (!TYPES.includes(type)) refuse(typePath, `unknown variant \`${type}\`, expected ${oneOf(TYPES)}`);
  return { type, ...VARIANT_READERS[type](v, path) };
}

const target = record("struct ExternalTarget", [
  ["id", readers.string, "required"], ["windowId", optional(integer("u32")), null], ["expectedOwnerPid", optional(integer("i32")), null, IN_ARRAYS],
  ["expectedAppName", optional(readers.string), null, IN_ARRAYS], ["expectedTitleContains", optional(readers.string), null, IN_ARRAYS],
]);
const track = record("struct ExternalActionTrack", [
  ["schemaVersion", readers.string, "required"], ["id", readers.string, "required"], ["durationMs", integer("u64"), "required"],
  ["failurePolicy", unitVariant(POLICIES), "stop"], ["pointerControl", unitVariant(POINTER_CONTROLS), "background"],
  ["allowPointerTakeover", readers.bool, false], ["targets", listOf(target), "required"], ["actions", listOf(action), "required"],
]);

// ---- Field rules ----

export function isStableIdentifier(text) {
  return typeof text === "string" && text.length >= 1 && text.length <= 128 && /^[A-Za-z0-9](?:[A-Za-z0-9._:-]*[A-Za-z0-9])?$/.test(text);
}
const scalars = (text) => [...text];
const isControl = (ch) => {
  const c = ch.codePointAt(0);
  return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
};
function printable(text, field) {
  const chars = scalars(text);
  if (chars.length < 1 || chars.length > 240 || chars.some(isControl)) throw new TrackError(`${field} must contain 1..240 printable characters`);
}

export function actionSpanMs(a) {
  switch (a.type) {
    case "click": return a.method === "pidEvent" ? a.holdMs : 0;
    case "drag": return a.durationMs;
    case "typeText": {
      const count = scalars(a.text).length;
      return count <= 1 ? 0 : (count - 1) * a.intervalMs;
    }
    case "key": return a.holdMs;
    case "scroll": return a.durationMs;
    default: return 0;
  }
}

// Offsets of a drag's samples from its press, never more than 8 ms apart.
export function dragSampleOffsets(durationMs) {
  const steps = Math.ceil(durationMs / 8);
  if (steps === 0) return [0];
  return Array.from({ length: steps + 1 }, (_, i) => Math.floor((durationMs * i) / steps));
}

const inUnit = (p) => Number.isFinite(p.x) && Number.isFinite(p.y) && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
function checkPoint(p, label) {
  if (!inUnit(p)) throw new TrackError(`${label} must be normalized inside 0..1`);
}

function checkClick(a) {
  const id = a.id;
  checkPoint(a.point, "click point");
  if (a.accessibilityAction !== null) {
    const chars = scalars(a.accessibilityAction);
    if (chars.length < 1 || chars.length > 240 || chars.some((c) => c !== "\n" && isControl(c))) {
      throw new TrackError("accessibilityAction must be an advertised name of 1..240 characters");
    }
    if (a.method !== "accessibility" || a.clickCount !== 1 || a.selectInteractionId !== null || a.selectPhase !== null || a.optionLabel !== null) {
      throw new TrackError("accessibilityAction requires a single accessibility click without select metadata");
    }
  }
  if (!isStableIdentifier(a.pointerGestureId)) throw new TrackError(`action ${id} pointerGestureId must be a stable identifier`);
  if (a.clickCount !== 1 && a.clickCount !== 2) throw new TrackError(`action ${id} clickCount must be 1 or 2`);
  if (a.holdMs < 20 || a.holdMs > 2000) throw new TrackError(`action ${id} holdMs must be 20..2000`);
  const select = a.selectInteractionId !== null;
  if (select !== (a.selectPhase !== null) || (!select && a.optionLabel !== null)) {
    throw new TrackError(`action ${id} selectInteractionId and selectPhase must be supplied together`);
  }
  if (!select) return;
  if (!isStableIdentifier(a.selectInteractionId)) throw new TrackError(`action ${id} selectInteractionId must be a stable identifier`);
  if (a.clickCount !== 1) throw new TrackError(`action ${id} select interaction clicks must have clickCount 1`);
  if (a.method !== "accessibility") throw new TrackError(`action ${id} select clicks require Accessibility delivery for exact option verification`);
  if (a.selectPhase === "option") {
    if (a.optionLabel === null) throw new TrackError(`action ${id} option click requires the exact optionLabel`);
    printable(a.optionLabel, "optionLabel");
  } else if (a.optionLabel !== null) {
    throw new TrackError(`action ${id} optionLabel is valid only for the option click`);
  }
}

function checkAction(a, trackDurationMs) {
  const id = a.id;
  if (!isStableIdentifier(id)) throw new TrackError(`action id '${id}' is not a stable identifier`);
  if (!isStableIdentifier(a.targetId)) throw new TrackError(`action ${id} targetId is not a stable identifier`);
  if (a.atMs > trackDurationMs) throw new TrackError(`action ${id} starts after the track ends`);
  if (a.type === "focus") checkPoint(a.point, "focus point");
  if (a.type === "click") checkClick(a);
  if (a.type === "drag") {
    if (!isStableIdentifier(a.pointerGestureId)) throw new TrackError(`action ${id} pointerGestureId must be a stable identifier`);
    checkPoint(a.fromPoint, "drag fromPoint");
    checkPoint(a.toPoint, "drag toPoint");
    if (!(Math.abs(a.fromPoint.x - a.toPoint.x) > 0.001 || Math.abs(a.fromPoint.y - a.toPoint.y) > 0.001)) {
      throw new TrackError(`action ${id} drag endpoints must visibly differ`);
    }
    if (a.durationMs < 140 || a.durationMs > 5000) throw new TrackError(`action ${id} durationMs must be 140..5000`);
  }
  if (a.type === "typeText") {
    const count = scalars(a.text).length;
    if (count < 1 || count > 4000) throw new TrackError(`action ${id} text must contain 1..4000 characters`);
    if (a.text.includes("\0")) throw new TrackError(`action ${id} text may not contain NUL`);
    if (a.intervalMs < 8 || a.intervalMs > 250) throw new TrackError(`action ${id} intervalMs must be 8..250`);
  }
  if (a.type === "key") {
    if (a.keyCode > 127) throw new TrackError(`action ${id} keyCode must be 0..127`);
    if (a.holdMs < 20 || a.holdMs > 2000) throw new TrackError(`action ${id} holdMs must be 20..2000`);
    if (new Set(a.modifiers).size !== a.modifiers.length) throw new TrackError(`action ${id} repeats a key modifier`);
  }
  if (a.type === "scroll") {
    checkPoint(a.point, "scroll point");
    if (a.deltaX === 0 && a.deltaY === 0) throw new TrackError(`action ${id} scroll delta may not be zero`);
    if (Math.abs(a.deltaX) > 20000 || Math.abs(a.deltaY) > 20000) throw new TrackError(`action ${id} scroll delta exceeds 20000`);
    if (a.durationMs < 16 || a.durationMs > 10000) throw new TrackError(`action ${id} durationMs must be 16..10000`);
    if (a.steps < 1 || a.steps > 240) throw new TrackError(`action ${id} steps must be 1..240`);
  }
  const end = a.atMs + actionSpanMs(a);
  if (end > trackDurationMs) throw new TrackError(`action ${id} finishes at ${end}ms after the ${trackDurationMs}ms track ends`);
}

// ---- The canonical JSON the application hashes and measures ----

// A double as the application writes it: integral values keep a ".0".
function double(x) {
  if (Number.isInteger(x) && Math.abs(x) < 1e17) return `${x}.0`;
  return JSON.stringify(x);
}
const text = (s) => (s === null ? "null" : JSON.stringify(s));
const pointJson = (p) => `{"x":${double(p.x)},"y":${double(p.y)}}`;
function actionJson(a) {
  const head = `{"type":${text(a.type)},"id":${text(a.id)},"atMs":${a.atMs},"targetId":${text(a.targetId)}`;
  switch (a.type) {
    case "focus": return `${head},"point":${pointJson(a.point)}}`;
    case "click": return `${head},"pointerGestureId":${text(a.pointerGestureId)},"point":${pointJson(a.point)},"method":${text(a.method)},`
      + `"accessibilityAction":${text(a.accessibilityAction)},"clickCount":${a.clickCount},"holdMs":${a.holdMs},`
      + `"selectInteractionId":${text(a.selectInteractionId)},"selectPhase":${text(a.selectPhase)},"optionLabel":${text(a.optionLabel)}}`;
    case "drag": return `${head},"pointerGestureId":${text(a.pointerGestureId)},"fromPoint":${pointJson(a.fromPoint)},"toPoint":${pointJson(a.toPoint)},"durationMs":${a.durationMs}}`;
    case "typeText": return `${head},"text":${text(a.text)},"intervalMs":${a.intervalMs}}`;
    case "key": return `${head},"keyCode":${a.keyCode},"modifiers":${JSON.stringify(a.modifiers)},"holdMs":${a.holdMs}}`;
    default: return `${head},"point":${pointJson(a.point)},"deltaX":${a.deltaX},"deltaY":${a.deltaY},"durationMs":${a.durationMs},"steps":${a.steps}}`;
  }
}
const nullable = (v) => (v === null ? "null" : String(v));
export function canonicalTrackJson(t) {
  const targets = t.targets.map((g) => `{"id":${text(g.id)},"windowId":${nullable(g.windowId)},"expectedOwnerPid":${nullable(g.expectedOwnerPid)},`
    + `"expectedAppName":${text(g.expectedAppName)},"expectedTitleContains":${text(g.expectedTitleContains)}}`);
  return `{"schemaVersion":${text(t.schemaVersion)},"id":${text(t.id)},"durationMs":${t.durationMs},"failurePolicy":${text(t.failurePolicy)},`
    + `"pointerControl":${text(t.pointerControl)},"allowPointerTakeover":${t.allowPointerTakeover},"targets":[${targets.join(",")}],`
    + `"actions":[${t.actions.map(actionJson).join(",")}]}`;
}

// Reads and checks a track; answers it with every default filled in, or throws "<field>: <text>".
export function readExternalActionTrack(value, field = "externalActionTrack") {
  let t;
  try {
    t = track(value, field);
  } catch (error) {
    if (error instanceof TrackError) throw new Error(error.message);
    throw error;
  }
  try {
    checkTrack(t);
  } catch (error) {
    if (error instanceof TrackError) throw new Error(`${field}: ${error.message}`);
    throw error;
  }
  return t;
}

function checkTrack(t) {
  if (t.schemaVersion !== EXTERNAL_ACTION_SCHEMA) throw new TrackError(`schemaVersion must be ${EXTERNAL_ACTION_SCHEMA}`);
  if (!isStableIdentifier(t.id)) throw new TrackError("external action track id must be a stable identifier");
  if (t.pointerControl === "exclusive" && !t.allowPointerTakeover) {
    throw new TrackError("pointerControl 'exclusive' moves the real cursor for the whole take. Tell the user it will take the pointer for roughly the track duration and that they should leave the mouse alone, then resend with allowPointerTakeover=true. Framewell never infers this.");
  }
  if (t.durationMs < 1 || t.durationMs > MAX_TRACK_DURATION_MS) throw new TrackError(`durationMs must be 1..${MAX_TRACK_DURATION_MS}`);
  if (t.targets.length === 0 || t.targets.length > MAX_TARGETS) throw new TrackError(`targets must contain 1..${MAX_TARGETS} items`);
  if (t.actions.length === 0 || t.actions.length > MAX_ACTIONS) throw new TrackError(`actions must contain 1..${MAX_ACTIONS} items`);
  if (Buffer.byteLength(canonicalTrackJson(t)) > MAX_TRACK_JSON_BYTES) throw new TrackError("external action track exceeds the 2 MiB safety limit");
  const targetIds = new Set();
  for (const g of t.targets) {
    if (!isStableIdentifier(g.id)) throw new TrackError(`target id '${g.id}' is not stable`);
    if (targetIds.has(g.id)) throw new TrackError(`duplicate target id: ${g.id}`);
    targetIds.add(g.id);
    if (g.expectedAppName !== null) printable(g.expectedAppName, "expectedAppName");
    if (g.expectedTitleContains !== null) printable(g.expectedTitleContains, "expectedTitleContains");
    if (g.windowId === null && g.expectedAppName === null && g.expectedTitleContains === null) {
      throw new TrackError(`target ${g.id} needs a windowId, or an expectedAppName/expectedTitleContains to find one by`);
    }
  }
  const actionIds = new Set();
  for (const a of t.actions) {
    checkAction(a, t.durationMs);
    if (actionIds.has(a.id)) throw new TrackError(`duplicate action id: ${a.id}`);
    actionIds.add(a.id);
    if (!targetIds.has(a.targetId)) throw new TrackError(`action ${a.id} references unknown target ${a.targetId}`);
  }
  const schedule = t.actions.map((a, ordinal) => ({ a, ordinal })).sort((x, y) => x.a.atMs - y.a.atMs || x.ordinal - y.ordinal).map((e) => e.a);
  checkSelectInteractions(schedule);
  for (let i = 1; i < schedule.length; i += 1) {
    const earlier = schedule[i - 1];
    const later = schedule[i];
    const earlierEnd = earlier.atMs + actionSpanMs(earlier);
    if (later.atMs < earlierEnd) throw new TrackError(`action ${later.id} overlaps ${earlier.id} by ${earlierEnd - later.atMs}ms`);
  }
}

function checkSelectInteractions(schedule) {
  const groups = new Map();
  for (const a of schedule) {
    if (a.type !== "click" || a.selectInteractionId === null) continue;
    if (!groups.has(a.selectInteractionId)) groups.set(a.selectInteractionId, []);
    groups.get(a.selectInteractionId).push(a);
  }
  for (const [id, group] of groups) {
    if (group.length !== 2) throw new TrackError(`select interaction ${id} must contain exactly two authored clicks`);
    const [first, second] = group;
    const gap = second.atMs - first.atMs;
    if (first.selectPhase !== "trigger" || second.selectPhase !== "option" || first.targetId !== second.targetId || gap < 250 || gap > 4000) {
      throw new TrackError(`select interaction ${id} must visibly open its trigger, then click one exact option 250..4000ms later in the same target`);
    }
  }
}
