// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { invoke } from "../../api";
import { newDocument, type EditorDocument } from "../document/savedState";
import { runEditorCommand } from "./editorCommands";
import { createRequestFilter, type CommandRunner } from "./requestFilter";
import { commandContext, type AgentPage } from "./useAgentRequests";
import { PreviewClock } from "./sessionCommands";
import { useMockupStore } from "../mockup/mockupStore";

let core: FakeCore;
const answers = () => core.callsOf("write_agent_response").map((c) => String((c.args as { content: string }).content));
const parsed = () => answers().map((text) => JSON.parse(text));

beforeEach(() => {
  core = installFakeCore("editor-2");
  core.handle("write_agent_response", () => null);
});
afterEach(() => core.uninstall());

function filter(run: CommandRunner, timeoutMs?: number, clockOwner?: () => string | null) {
  return createRequestFilter({ label: "editor-2", run, invoke: (cmd, args) => invoke(cmd, args as never), timeoutMs, clockOwner });
}

describe("the editor page's agent request filter", () => {
  it("answers with two-space JSON: result, or the error text", async () => {
    const handle = filter(async (command, args) => {
      if (command === "boom") throw new Error("no luck");
      return { echoed: args.n };
    });
    await handle({ id: "a", command: "echo", args: { n: 1 } });
    await handle({ id: "b", command: "boom" });
    expect(answers()[0]).toBe(JSON.stringify({ id: "a", ok: true, command: "echo", result: { echoed: 1 } }, null, 2));
    expect(parsed()[1]).toEqual({ id: "b", ok: false, command: "boom", error: "no luck" });
  });

  it.each([
    ["another editor's label", { id: "x", command: "c", args: { editorWindowLabel: "editor-1" } }, 0],
    ["another window label", { id: "x", command: "c", args: { windowLabel: " main " } }, 0],
    ["its own label, trimmed", { id: "x", command: "c", args: { editorWindowLabel: " editor-2 " } }, 1],
    ["a blank label", { id: "x", command: "c", args: { editorWindowLabel: "  ", windowLabel: "" } }, 1],
    ["no id", { command: "c" }, 0],
    ["no command", { id: "x" }, 0],
  ])("with %s runs %i commands", async (_name, request, count) => {
    let runs = 0;
    await filter(async () => ++runs)(request);
    expect(runs).toBe(count);
    expect(answers()).toHaveLength(count);
  });

  it("ignores a repeated id", async () => {
    let runs = 0;
    const handle = filter(async () => ++runs);
    await handle({ id: "same", command: "c" });
    await handle({ id: "same", command: "c" });
    await handle({ id: "next", command: "c" });
    expect(runs).toBe(2);
  });

  it("refuses a second command while one is in flight, without a command name", async () => {
    const gate = deferred<string>();
    const handle = filter(() => gate.promise);
    const first = handle({ id: "slow", command: "wait" });
    await handle({ id: "eager", command: "other" });
    expect(parsed()).toEqual([{ id: "eager", ok: false, error: "another command is in flight" }]);
    gate.resolve("done");
    await first;
    expect(parsed()[1]).toEqual({ id: "slow", ok: true, command: "wait", result: "done" });
    await handle({ id: "after", command: "other" });
    expect(parsed()[2].ok).toBe(true);
  });

  it("gives up on a command that never ends", async () => {
    await filter(() => new Promise(() => {}), 20)({ id: "stuck", command: "hang" });
    expect(parsed()).toEqual([{ id: "stuck", ok: false, command: "hang", error: "command timed out after 0.02s" }]);
  });

  it.each([
    ["set-notes", { notes: [{ text: "too late" }] }, (doc: EditorDocument) => doc.notes.length === 0],
    ["set-scene-enabled", { enabled: true }, () => useMockupStore.getState().enabled === false],
  ])("lets a timed-out %s edit nothing afterwards", async (command, args, unchanged) => {
    vi.useFakeTimers();
    useMockupStore.getState().loadState({});
    try {
      let doc: EditorDocument = newDocument();
      const page: AgentPage = { history: () => null, project: () => ({ durationInFrames: 600, aspect: 16 / 9 }), document: () => doc, change: (next) => (doc = next) };
      const shared = { clock: new PreviewClock(async () => null, "editor-2"), trackingJobs: new Set<string>(), label: "editor-2" };
      let late: Promise<unknown> | null = null;
      let seen: AbortSignal | null = null;
      const slow = async (name: string, given: Record<string, unknown>, signal: AbortSignal) => {
        seen = signal;
        await new Promise((resolve) => setTimeout(resolve, 50));
        late = runEditorCommand(name, given, commandContext(() => page, signal, shared));
        return late;
      };
      const answered = filter(slow, 20)({ id: "late", command, args });
      await vi.advanceTimersByTimeAsync(20);
      await answered;
      expect(parsed()).toEqual([{ id: "late", ok: false, command, error: "command timed out after 0.02s" }]);
      expect(seen!.aborted).toBe(true);
      await vi.advanceTimersByTimeAsync(50);
      await expect(late!).rejects.toThrow("command timed out after 0.02s");
      expect(unchanged(doc)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["seek", { id: "s", ok: false, command: "seek", error: "choreography job choreography-7 owns the editor clock" }],
    ["choreography-status", { id: "s", ok: true, command: "choreography-status", result: "ran" }],
    ["choreography-cancel", { id: "s", ok: true, command: "choreography-cancel", result: "ran" }],
  ])("while a choreography owns the clock answers %s with %j", async (command, answer) => {
    await filter(async () => "ran", undefined, () => "choreography-7")({ id: "s", command });
    expect(parsed()).toEqual([answer]);
  });

  it("logs an answer it could not write", async () => {
    core.handle("write_agent_response", () => {
      throw new Error("disk full");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      await filter(async () => 1)({ id: "w", command: "c" });
      expect(warn).toHaveBeenCalledWith("[AgentBridge] failed to write response: disk full");
    } finally {
      warn.mockRestore();
    }
  });
});
