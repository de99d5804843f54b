// JSON Schema pieces of the tool table. The schemas are published to clients; the application
// checks the values itself.
const withDefault = (schema, value) => (value === undefined ? schema : { ...schema, default: value });

export const str = (extra = {}) => ({ type: "string", ...extra });
export const num = (extra = {}) => ({ type: "number", ...extra });
export const bool = (value) => withDefault({ type: "boolean" }, value);
export const obj = (extra = {}) => ({ type: "object", ...extra });
export const arr = (items, extra = {}) => ({ type: "array", items, ...extra });
export const oneOfText = (values, value) => withDefault({ type: "string", enum: values }, value);
export function int(minimum, maximum, value) {
  const schema = { type: "integer" };
  if (minimum !== undefined) schema.minimum = minimum;
  if (maximum !== undefined) schema.maximum = maximum;
  return withDefault(schema, value);
}
export const closed = (properties, required = []) => ({
  type: "object",
  properties,
  ...(required.length > 0 ? { required } : {}),
  additionalProperties: false,
});

export const editorWindowLabel = str({ pattern: "^editor-[1-9][0-9]*$", description: "Editor window label such as editor-1" });
export const instanceId = str({ description: "Instance id from framewell_list_instances" });
export const point = closed({ x: num(), y: num() }, ["x", "y"]);
export const area = closed(
  { x: num(), y: num(), width: num({ exclusiveMinimum: 0 }), height: num({ exclusiveMinimum: 0 }) },
  ["x", "y", "width", "height"],
);
export const takeOutput = closed(
  { mode: oneOfText(["editor", "video", "project"]), height: int(240, 4320), label: str({ maxLength: 60 }) },
  ["mode"],
);
export const capture = closed({ targetId: int(0), displayIndex: int(0), area });
export const framing = oneOfText(["window", "display"], "display");
export const coordinateSpace = oneOfText(["capture", "screen", "normalized"], "capture");

export const beat = closed({
  ref: str({ description: "Control ref of the snapshot" }),
  point,
  find: { anyOf: [str(), closed({ controlId: str(), surface: str(), instanceId: str() }, ["controlId"])] },
  key: str({ description: "Key or chord such as Return or cmd+s" }),
  type: str({ minLength: 1, maxLength: 2000 }),
  action: oneOfText(["click", "dwell", "drag"]),
  to: point,
  dwellMs: int(0, 20000),
  label: str(),
});

export const takeStep = closed({
  action: oneOfText(["move", "click", "rightClick", "doubleClick", "drag", "key", "type", "scroll", "wait"]),
  x: num(), y: num(), toX: num(), toY: num(),
  durationMs: int(8, 5000),
  dwellMs: int(0, 20000),
  key: str(), text: str(),
  scrollY: num({ minimum: -200, maximum: 200 }),
  label: str(),
}, ["action"]);

export const choreographyScript = obj({
  properties: {
    schemaVersion: str({ const: "framewell.choreography/v1" }),
    id: str({ pattern: "^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$" }),
    durationMs: int(1, 1200000),
    failurePolicy: oneOfText(["stop", "continue"], "stop"),
    targets: arr(obj({
      properties: {
        id: str(),
        provider: oneOfText(["cursor", "annotation", "zoom", "scene", "model3d", "settings", "overview"]),
        controlId: str({ pattern: "^[a-z][a-z0-9.-]{0,95}$" }),
        required: bool(true),
      },
      required: ["id", "provider", "controlId"],
    }), { maxItems: 500 }),
    actions: arr(obj({
      properties: {
        id: str(), atMs: int(0, 1200000), command: str(), args: obj(), targetId: str(), timeoutMs: int(1, 30000, 30000),
      },
      required: ["id", "atMs", "command"],
    }), { minItems: 1, maxItems: 2000 }),
  },
  required: ["schemaVersion", "id", "durationMs", "actions"],
});

const unit = num({ minimum: 0, maximum: 1 });
export const polygonMask = obj({
  properties: {
    version: { const: 1 },
    kind: { const: "polygon" },
    coordinateSpace: { const: "source-normalized" },
    enabled: bool(),
    interpolation: oneOfText(["linear", "hold"]),
    keyframes: arr(obj({
      properties: {
        sourceFrame: int(0),
        points: arr(closed({ x: unit, y: unit }, ["x", "y"]), { minItems: 3, maxItems: 64 }),
      },
      required: ["sourceFrame", "points"],
    }), { minItems: 1, maxItems: 240 }),
  },
  required: ["version", "kind", "coordinateSpace", "keyframes"],
});

export const vector = { anyOf: [obj(), arr(num())] };
