import { describe, expect, it } from "vitest";
import { CHOREOGRAPHY_SAFE_COMMANDS, canonicalJson, compileScript, fnv1a32, scriptHash, validateScript } from "./choreographyScript";

type Script = Record<string, unknown> & { actions: Record<string, unknown>[]; targets: Record<string, unknown>[] };

const base = (): Script => ({
  schemaVersion: "framewell.choreography/v1", id: "demo.take-1", durationMs: 2000, failurePolicy: "stop",
  targets: [{ id: "speed", provider: "cursor", controlId: "slider.velocity" }],
  actions: [
    { id: "a2", atMs: 1000, command: "seek", args: { frame: 30 } },
    { id: "a1", atMs: 500, command: "seek", targetId: "speed", args: { frame: 10 } },
  ],
});

const edited = (edit: (s: Script) => void) => {
  const script = base();
  edit(script);
  return script;
};

describe("choreography script validation", () => {
  it.each<[string, unknown, string]>([
    ["not an object", [], "args.script must be an object"],
    ["another schema", edited((s) => (s.schemaVersion = "v2")), "schemaVersion must be framewell.choreography/v1"],
    ["a bad id", edited((s) => (s.id = "-x")), "id must match"],
    ["durationMs 0", edited((s) => (s.durationMs = 0)), "durationMs must be from 1 to 1200000"],
    ["durationMs too long", edited((s) => (s.durationMs = 1200001)), "durationMs must be from 1 to 1200000"],
    ["an unknown policy", edited((s) => (s.failurePolicy = "retry")), "failurePolicy must be stop or continue"],
    ["501 targets", edited((s) => (s.targets = Array.from({ length: 501 }, (_, i) => ({ id: `t${i}`, provider: "zoom", controlId: "nav.zoom" })))),
      "targets may contain at most 500 items"],
    ["a duplicate target", edited((s) => s.targets.push({ ...s.targets[0] })), "duplicate target id: speed"],
    ["an unknown provider", edited((s) => (s.targets[0].provider = "timeline")), "targets[0].provider must be one of"],
    ["a bad control id", edited((s) => (s.targets[0].controlId = "Slider")), "targets[0].controlId must be a stable semantic control ID"],
    ["no actions", edited((s) => (s.actions = [])), "actions must contain at least 1 item"],
    ["2001 actions", edited((s) => (s.actions = Array.from({ length: 2001 }, (_, i) => ({ id: `a${i}`, atMs: 0, command: "play" })))),
      "actions may contain at most 2000 items"],
    ["a duplicate action", edited((s) => (s.actions[1].id = "a2")), "duplicate action id: a2"],
    ["atMs past the end", edited((s) => (s.actions[0].atMs = 2001)), "actions[0].atMs must be from 0 to 2000"],
    ["eval", edited((s) => (s.actions[1].command = "eval")), "actions[1].command is not choreography-safe: eval"],
    ["a nested choreography", edited((s) => (s.actions[0].command = "choreography-start")), "actions[0].command is not choreography-safe: choreography-start"],
    ["an unknown target", edited((s) => (s.actions[0].targetId = "nope")), "action a2 references unknown target nope"],
    ["a long timeout", edited((s) => (s.actions[0].timeoutMs = 30001)), "actions[0].timeoutMs must be from 1 to 30000"],
    ["args not an object", edited((s) => (s.actions[0].args = [1])), "actions[0].args must be an object"],
    ["an unsafe args key", edited((s) => (s.actions[0].args = JSON.parse('{"patch": {"__proto__": {"x": 1}}}'))), "unsafe patch key: __proto__"],
    ["over 2 MiB of UTF-8", edited((s) => (s.targets[0].metadata = { note: "é".repeat(1024 * 1024) })), "choreography script exceeds the 2 MiB safety limit"],
  ])("refuses %s", (_name, script, message) => {
    expect(() => validateScript(script)).toThrow(message);
  });

  it("allows exactly the 57 choreography-safe commands", () => {
    expect(CHOREOGRAPHY_SAFE_COMMANDS.size).toBe(57);
    for (const command of CHOREOGRAPHY_SAFE_COMMANDS) {
      expect(() => validateScript(edited((s) => (s.actions[0].command = command)))).not.toThrow();
    }
  });

  it("fills the defaults: stop, required targets, a 30 s timeout", () => {
    const script = validateScript(edited((s) => {
      delete s.failurePolicy;
      delete s.actions[0].args;
    }));
    expect(script.failurePolicy).toBe("stop");
    expect(script.targets[0].required).toBe(true);
    expect(script.actions[0]).toMatchObject({ timeoutMs: 30000, args: {}, targetId: null });
  });
});

describe("the script hash", () => {
  it.each([["", "811c9dc5"], ["a", "e40c292c"], ["foobar", "bf9cf968"], ["é", "1e9de8c1"]])("FNV-1a of %j is %s", (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it("hashes the canonical form: keys sorted at every depth, no white space", () => {
    expect(canonicalJson({ b: 1, a: { d: [1, { z: "x", y: null }], c: 1.5 } })).toBe('{"a":{"c":1.5,"d":[1,{"y":null,"z":"x"}]},"b":1}');
    const reordered = JSON.parse(JSON.stringify({ ...base(), actions: base().actions.map((a) => Object.fromEntries(Object.entries(a).reverse())) }));
    expect(scriptHash(reordered)).toBe(scriptHash(base()));
    expect(scriptHash(edited((s) => ((s.actions[0].args as Record<string, unknown>).frame = 31)))).not.toBe(scriptHash(base()));
    expect(scriptHash(base())).toBe(`fnv1a-${fnv1a32(canonicalJson(base()))}`);
    expect(scriptHash(base())).toMatch(/^fnv1a-[0-9a-f]{8}$/);
  });
});

describe("compiling a script", () => {
  const inspect = (controls: unknown[]) => async (command: string, args: Record<string, unknown>) => {
    expect(command).toBe("inspect-cursor-sidebar-layout");
    expect(args).toEqual({ controlIds: ["slider.velocity"] });
    return { viewport: { width: 1400, height: 900 }, controls };
  };
  const live = { controlId: "slider.velocity", rect: { x: 10, y: 20, width: 200, height: 16 }, enabled: true };

  it("resolves targets live and orders actions by time, then original order", async () => {
    const script = edited((s) => s.actions.push({ id: "a3", atMs: 500, command: "play" }));
    const compiled = await compileScript(script, inspect([live]), () => 42);
    expect(compiled).toMatchObject({
      scriptId: "demo.take-1", scriptHash: scriptHash(script), durationMs: 2000, failurePolicy: "stop", compiledAtMs: 42,
      targets: { speed: { rect: live.rect, viewport: { width: 1400, height: 900 }, resolvedAtMs: 42, controlId: "slider.velocity" } },
    });
    expect(compiled.actions.map((a) => [a.id, a.ordinal])).toEqual([["a1", 1], ["a3", 2], ["a2", 0]]);
  });

  it.each([
    ["missing", [], "target speed could not be resolved: control slider.velocity is not live"],
    ["disabled", [{ ...live, enabled: false }], "target speed could not be resolved: control slider.velocity is disabled"],
  ])("fails a required target that is %s, and drops an optional one", async (_name, controls, message) => {
    await expect(compileScript(base(), inspect(controls))).rejects.toThrow(message);
    const optional = await compileScript(edited((s) => (s.targets[0].required = false)), inspect(controls));
    expect(optional.targets).toEqual({});
  });

  it("validates the whole script before asking any panel", async () => {
    let asked = 0;
    const script = edited((s) => (s.actions[1].command = "eval"));
    await expect(compileScript(script, async () => void asked++)).rejects.toThrow("not choreography-safe");
    expect(asked).toBe(0);
  });
});
