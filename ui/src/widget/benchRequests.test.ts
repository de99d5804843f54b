// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BENCH_CLAIM_KEY, CLAIM_SETTLE_MS, claimBenchRequest } from "../app/benchRequest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { handleWidgetBenchRequest, type WidgetBenchEnv } from "./benchRequests";

let core: FakeCore;
let opened: { path: string; options: unknown }[];

function env(owner = "page-a", storage: Storage = localStorage): WidgetBenchEnv {
  return {
    storage: () => storage,
    owner,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    open: async (path, options) => {
      if (path.includes("missing")) throw new Error("No such file");
      opened.push({ path, options });
    },
  };
}

const results = () => core.callsOf("write_bench_result").map((c) => JSON.parse((c.args as { content: string }).content));

async function run(request: Record<string, unknown>, e = env()): Promise<boolean> {
  const done = handleWidgetBenchRequest(request, e);
  await vi.advanceTimersByTimeAsync(CLAIM_SETTLE_MS + 1);
  return done;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  localStorage.clear();
  opened = [];
  core = installFakeCore("main");
  core.handle("get_current_app_pid", () => 4242);
  core.handle("write_bench_result", () => null);
  core.handle("h264_capture_plan", (args) => {
    const { width, height, fps } = args as { width: number; height: number; fps: number };
    const over = width * height > 3840 * 2160 || fps > 60;
    return { requestedWidth: width, requestedHeight: height, requestedFps: fps, capped: over, outputLevel52Safe: width <= 4096, inputWouldExceedLevel52: over };
  });
  core.handle("get_editor_parking_diagnostics", () => ({ parkedCount: 1, editors: [] }));
  core.handle("focus_editor_window", () => null);
  core.handle("close_editor_window", () => null);
});
afterEach(() => {
  core.uninstall();
  vi.useRealTimers();
});

describe("widget bench: recording-codec-matrix", () => {
  it("plans the six default cases and counts capped, unsafe and over-level plans", async () => {
    expect(await run({ mode: "recording-codec-matrix", request_id: "r1", run_id: "run-9", git_sha: "abc", git_dirty: false })).toBe(true);
    expect(core.callsOf("h264_capture_plan").map((c) => c.args)).toEqual([
      { width: 1920, height: 1080, fps: 60 }, { width: 3840, height: 2160, fps: 60 }, { width: 3854, height: 2580, fps: 60 },
      { width: 5120, height: 2880, fps: 60 }, { width: 6016, height: 3384, fps: 60 }, { width: 3840, height: 2160, fps: 120 },
    ]);
    const [result] = results();
    expect(result).toMatchObject({
      version: 1, mode: "recording-codec-matrix", requestId: "r1", runId: "run-9", label: null, handlingAppPid: 4242,
      git: { sha: "abc", branch: null, dirty: false, statusCount: null },
      summary: { count: 6, cappedCount: 4, unsafeOutputCount: 2, inputWouldExceedCount: 4 },
    });
    expect(result.cases.map((c: { label: string }) => c.label)).toEqual([
      "1080p60-control", "4k60-allowed", "customer-retina-60", "5k60-capped", "6k60-capped", "4k120-capped",
    ]);
    expect(typeof result.capturedAtMs).toBe("number");
    expect(core.callsOf("write_bench_result")[0].args).toEqual({ content: JSON.stringify(result, null, 2) });
  });

  it.each([
    [[{ width: 1280.9, height: 720.2 }], { width: 1280, height: 720, fps: 60 }, "1280x720@60"],
    [[{ width: 0.5, height: -3, fps: 29.97, label: "tiny" }], { width: 1, height: 1, fps: 29 }, "tiny"],
  ])("floors and bounds a requested case %j", async (cases, plan, label) => {
    await run({ mode: "recording-codec-matrix", timestamp: 55, cases });
    expect(core.callsOf("h264_capture_plan")[0].args).toEqual(plan);
    expect(results()[0]).toMatchObject({ requestId: "55", cases: [{ label }] });
  });

  it.each([[[{ width: "wide", height: 720 }]], [[{ width: 1280, height: 720, fps: null }, 7]], [[{ height: 720 }]]])(
    "writes the error of an invalid case %j", async (cases) => {
      await run({ mode: "recording-codec-matrix", request_id: "bad", cases });
      const [result] = results();
      expect(result.error).toMatch(/^invalid recording codec matrix case: /);
      expect(result).not.toHaveProperty("summary");
    });
});

describe("widget bench: editors", () => {
  it.each([
    [{ mode: "window-close", editor_id: "settings" }, [], { editorLabel: "settings", error: "window lifecycle bench request requires editor_id" }],
    [{ mode: "window-focus", editor_id: 17 }, [], { editorLabel: null, error: "window lifecycle bench request requires editor_id" }],
    [{ mode: "window-close", editor_id: "editor-3" }, ["close_editor_window"], { editorLabel: "editor-3", error: null }],
    [{ mode: "window-focus", editor_id: "editor-3" }, ["focus_editor_window"], { editorLabel: "editor-3", error: null }],
    [{ mode: "parking-diagnostics", target_editor_id: "editor-2" }, ["get_editor_parking_diagnostics"], { targetEditorLabel: "editor-2", parkedCount: 1, error: null }],
  ])("%j", async (request, commands, expected) => {
    await run({ ...request, request_id: "w" });
    for (const command of commands) expect(core.callsOf(command)).toHaveLength(1);
    expect(core.callsOf("close_editor_window").length + core.callsOf("focus_editor_window").length + core.callsOf("get_editor_parking_diagnostics").length).toBe(commands.length);
    expect(results()).toEqual([expect.objectContaining({ version: 1, mode: request.mode, requestId: "w", ...expected })]);
  });

  it("opens a project with the bench fields and writes only a failure", async () => {
    await run({ mode: "open-project", request_id: "o1", project_path: "/p/A.framewell", label: "cold", save_timestamp: 17, close_existing_editors: true, background_only: true });
    expect(opened).toEqual([{ path: "/p/A.framewell", options: {
      saveTimestamp: 17, backgroundOnly: true,
      bench: { benchOpenRequestId: "o1", benchProjectPath: "/p/A.framewell", benchLabel: "cold", benchCloseExistingEditors: true },
    } }]);
    expect(results()).toEqual([]);
    await run({ mode: "open-project", request_id: "o2", path: "/p/missing.framewell" });
    await run({ mode: "open-project", request_id: "o3", project_path: 5 });
    expect(results().map((r) => [r.requestId, r.projectPath, r.error])).toEqual([
      ["o2", "/p/missing.framewell", "No such file"],
      ["o3", null, "open-project bench request did not include project_path"],
    ]);
  });

  it("leaves editor modes and unknown modes alone", async () => {
    for (const mode of ["load", "playback-lag", "nonsense", undefined]) expect(await run({ mode, request_id: "x" })).toBe(false);
    expect(core.calls).toEqual([]);
  });
});

describe("widget bench claim", () => {
  it("two pages given the same request: one writes a result", async () => {
    const request = { mode: "window-close", editor_id: "editor-1", request_id: "same" };
    const both = Promise.all([handleWidgetBenchRequest(request, env("page-a")), handleWidgetBenchRequest(request, env("page-b"))]);
    await vi.advanceTimersByTimeAsync(CLAIM_SETTLE_MS + 1);
    expect((await both).filter(Boolean)).toHaveLength(1);
    expect(core.callsOf("close_editor_window")).toHaveLength(1);
    expect(results()).toHaveLength(1);
    expect(await run(request, env("page-c"))).toBe(false);
  });

  it("yields when another page overwrote the claim during the settle time, and goes ahead without storage", async () => {
    const claim = claimBenchRequest("window-close:1", env("page-a"));
    localStorage.setItem(BENCH_CLAIM_KEY, JSON.stringify({ claim: "window-close:1", owner: "page-b", claimedAt: 0 }));
    await vi.advanceTimersByTimeAsync(CLAIM_SETTLE_MS);
    expect(await claim).toBe(false);
    localStorage.setItem(BENCH_CLAIM_KEY, "window-close:2");
    expect(await claimBenchRequest("window-close:2", env("page-a"))).toBe(false);
    const broken = { getItem: () => { throw new Error("quota"); } } as unknown as Storage;
    expect(await claimBenchRequest("window-close:3", env("page-a", broken))).toBe(true);
  });
});
