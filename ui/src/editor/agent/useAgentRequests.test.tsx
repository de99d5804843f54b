// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush, mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { AiPanel } from "../panels/AiPanel";
import { useAgentActivity } from "./agentActivity";
import { useAgentRequests } from "./useAgentRequests";

let page: TestRoot;
let core: FakeCore;

function Host() {
  useAgentRequests({ history: () => null, project: () => ({ durationInFrames: 600, aspect: 16 / 9 }) });
  return <AiPanel />;
}

beforeEach(() => {
  useAgentActivity.setState({ records: [] });
  core = installFakeCore("editor-4");
  core.handle("write_agent_response", () => null);
  core.handle("detect_ai_clients", () => []);
  core.handle("open_ai_setup_window", () => null);
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
});

const listed = () => [...page.container.querySelectorAll("li")].map((li) => li.textContent);

describe("agent requests in the AI panel", () => {
  it("records each executed command, failed or not, and lists the last six newest first", async () => {
    page.render(<Host />);
    await flush();
    const send = async (id: string, command: string, args: Record<string, unknown> = {}) => {
      const answered = core.callsOf("write_agent_response").length;
      core.emitToAll("agent-request", { id, command, args });
      await settle(() => core.callsOf("write_agent_response").length > answered, `the answer to ${id}`);
    };
    await send("r0", "scene-capabilities");
    await send("r1", "no-such-command");
    // Another window's request and a repeated id are not executed, so they are not listed.
    core.emitToAll("agent-request", { id: "elsewhere", command: "scene-capabilities", args: { editorWindowLabel: "editor-1" } });
    core.emitToAll("agent-request", { id: "r1", command: "scene-capabilities", args: {} });
    await flush();
    const records = useAgentActivity.getState().records;
    expect(records.map((r) => [r.command, r.ok])).toEqual([["scene-capabilities", true], ["no-such-command", false]]);
    expect(records.every((r) => r.ms >= 0 && Math.abs(Date.now() - r.at) < 10_000)).toBe(true);
    await settle(() => listed().length === 2, "the panel's list");
    expect(listed()[0]).toMatch(/^✗ no-such-command · \d+ ms$/);
    expect(listed()[1]).toMatch(/^✓ scene-capabilities · \d+ ms$/);

    for (let i = 2; i < 9; i++) await send(`r${i}`, `missing-${i}`);
    await settle(() => listed()[0]?.includes("missing-8") ?? false, "the newest command first");
    expect(listed()).toHaveLength(6);
    expect(listed()[5]).toContain("missing-3");
  });
});
