// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { RenderView } from "./RenderView";
import { signalReady } from "./readinessRun";
import { useMockupStore } from "../editor/mockup/mockupStore";

type Globals = Window & Record<string, unknown>;
const win = () => window as unknown as Globals;

let core: FakeCore;
let page: TestRoot;

const signals = () => core.callsOf("signal_render_ready").map((c) => c.args);

beforeEach(() => {
  core = installFakeCore("render-window");
  core.handle("signal_render_ready", () => null);
  core.handle("record_browser_logs", () => null);
  core.handle("record_render_perf_report", () => null);
  page = mountTestRoot();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

const QUERY = "?render=true&frame=3&width=640&height=360&fps=30&durationInFrames=90&renderSession=9&readyProbe=top-row&readyProbeHeight=18&readyProbePostFrames=0";

describe("render view", () => {
  it("signals the first frame, each later frame and a repeated frame anew", async () => {
    core.handle("get_render_params", () => ({ overlays_json: "[]", source_width: 1280, source_height: 720 }));
    page.render(<RenderView search={QUERY} />);
    await settle(() => signals().length === 1, "first signal");
    expect(signals()[0]).toEqual({ frame: 3, session: 9, workerId: 0 });
    expect(win().__FRAMEWELL_RENDER_VIEW).toBe(true);
    expect(win().__FRAMEWELL_RENDER_SCALE_X).toBe(0.5);
    expect(win().__FRAMEWELL_3D_FRAMELOOP).toBe("manual");
    const strip = page.container.querySelector("#framewell-render-readiness-probe") as HTMLElement;
    expect(strip.dataset.frame).toBe("3");
    expect((page.container.querySelector("#framewell-webcodecs-capture-root") as HTMLElement).style.height).toBe("378px");
    expect((page.container.querySelector("#render-composition") as HTMLElement).style.zoom).toBe("0.5");

    const setFrame = win().__FRAMEWELL_SET_FRAME as (n: number) => void;
    setFrame(4);
    await settle(() => signals().length === 2, "second signal");
    setFrame(4);
    await settle(() => signals().length === 3, "repeated frame");
    expect(signals().map((s) => (s as { frame: number }).frame)).toEqual([3, 4, 4]);
    expect(strip.dataset.frame).toBe("4");
  });

  it("waits for pending renders of the current frame only", async () => {
    core.handle("get_render_params", () => null);
    page.render(<RenderView search={QUERY} />);
    await settle(() => signals().length === 1);
    const delay = win().__FRAMEWELL_DELAY_RENDER as (label: string) => string;
    const release = win().__FRAMEWELL_CONTINUE_RENDER as (handle: string) => void;
    const setFrame = win().__FRAMEWELL_SET_FRAME as (n: number) => void;
    const stale = delay("video");
    setFrame(5);
    const held = delay("video");
    await new Promise((r) => setTimeout(r, 60));
    release(stale);
    await new Promise((r) => setTimeout(r, 60));
    expect(signals()).toHaveLength(1);
    release(held);
    await settle(() => signals().length === 2, "signal after release");
  });

  it("names a frame in the probe band only once its pending renders are released, before signalling it", async () => {
    core.handle("get_render_params", () => null);
    const bandAtSignal: (string | undefined)[] = [];
    core.handle("signal_render_ready", () => {
      bandAtSignal.push((page.container.querySelector("#framewell-render-readiness-probe") as HTMLElement).dataset.frame);
      return null;
    });
    page.render(<RenderView search={QUERY} />);
    const strip = () => page.container.querySelector("#framewell-render-readiness-probe") as HTMLElement;
    const codeRow = () => [...strip().children].slice(1).map((cell) => (cell as HTMLElement).style.background);
    await settle(() => signals().length === 1);
    const bandOf3 = codeRow();
    const setFrame = win().__FRAMEWELL_SET_FRAME as (n: number) => void;
    setFrame(5);
    const held = (win().__FRAMEWELL_DELAY_RENDER as (label: string) => string)("pixi-frame:5");
    await new Promise((r) => setTimeout(r, 80));
    expect([strip().dataset.frame, codeRow()]).toEqual(["3", bandOf3]);
    (win().__FRAMEWELL_CONTINUE_RENDER as (handle: string) => void)(held);
    await settle(() => signals().length === 2, "signal after release");
    expect(bandAtSignal).toEqual(["3", "5"]);
    expect(codeRow()).not.toEqual(bandOf3);
  });

  it("keeps defaults when the core does not answer the parameters", async () => {
    page.render(<RenderView search="?render=true&width=320&height=240" />);
    await settle(() => signals().length === 1);
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[RenderView\] Could not read the render parameters/), expect.anything());
    expect(page.container.querySelector("#framewell-render-readiness-probe")).toBeNull();
    expect((page.container.querySelector("#render-composition") as HTMLElement).style.width).toBe("320px");
  });

  it("refuses WebCodecs canvas mode through the error boundary", async () => {
    core.handle("get_render_params", () => null);
    page.render(<RenderView search="?render=true&mode=image&webcodecsCanvas=true" />);
    await settle(() => signals().length === 1);
    const message = "Render window rejected WebCodecs canvas mode: only Original Safe (native-retry) is enabled";
    expect(page.container.textContent).toBe(`Render error: ${message}`);
    expect(signals()[0]).toEqual({ frame: 0, session: 0, workerId: 0, error: `Could not render image: ${message}` });
    const entry = (core.callsOf("record_browser_logs")[0].args as { entries: Record<string, unknown>[] }).entries[0];
    expect(entry).toMatchObject({ level: "error", windowLabel: "render-view", line: null, column: null });
    expect(String(entry.message)).toMatch(/^\[RenderView\] React render error: /);
  });

  it("sends the perf report with the sample diagnostics", async () => {
    core.handle("get_render_params", () => null);
    page.render(<RenderView search="?render=true" />);
    await settle(() => signals().length === 1);
    win().__FRAMEWELL_SAMPLE_DIAGNOSTICS = [{ id: 1 }];
    await (win().__FRAMEWELL_REPORT_PERF as () => Promise<unknown>)();
    const report = (core.callsOf("record_render_perf_report")[0].args as { report: Record<string, unknown> }).report;
    expect(report.sampleDiagnostics).toEqual([{ id: 1 }]);
    expect((report.timers as Record<string, { count: number }>)["RenderView.readinessWait"].count).toBe(1);
    page.unmount();
    expect(win().__FRAMEWELL_SET_FRAME).toBeUndefined();
    delete win().__FRAMEWELL_SAMPLE_DIAGNOSTICS;
  });
});

describe("ready signal retries", () => {
  it.each([
    ["fast", 7, 8, true],
    ["fast", 8, 8, false],
    ["balanced", 19, 20, true],
    ["balanced", 25, 20, false],
  ] as const)("%s mode failing %i times makes %i attempts", async (mode, failures, attempts, delivered) => {
    let calls = 0;
    const invoke = async () => {
      if (++calls <= failures) throw new Error("busy");
      return null;
    };
    const log = { error: vi.fn() };
    expect(await signalReady(invoke, mode, 12, { session: 1, workerId: 0 }, undefined, log)).toBe(delivered);
    expect(calls).toBe(attempts);
    if (!delivered) expect(log.error).toHaveBeenCalledWith(`[RenderView] Failed to signal ready for frame 12 after ${attempts} attempts:`, expect.anything());
  });
});

const composition = () => page.container.querySelector("#render-composition") as HTMLElement;

const QUERY_3D = "?render=true&frame=0&width=640&height=360&fps=30&durationInFrames=90&renderSession=4";
const segment = (from: number, durationInFrames: number) => ({ id: from, from, durationInFrames, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth" });
const params = (mockup: unknown) => ({ overlays_json: "[]", source_width: 1280, source_height: 720, background_image: "#ffffff", mockup3d_json: JSON.stringify(mockup) });

describe("render view in 3D mode", () => {
  beforeEach(() => {
    useMockupStore.getState().loadState({});
    useMockupStore.getState().setLiveScreenWorldGeometry(null, null);
  });

  // jsdom has no WebGL: the scene is skipped with a log line and the composition is still projected.
  it("draws the mock-up at render scale 1, projects without WebGL and advances under the manual frame loop", async () => {
    core.handle("get_render_params", () => params({ enabled: true, viewSegments: [segment(30, 40)] }));
    page.render(<RenderView search={QUERY_3D} />);
    await settle(() => signals().length === 1, "first signal");
    expect(win().__FRAMEWELL_RENDER_SCALE_X).toBe(1);
    expect(win().__FRAMEWELL_RENDER_SCALE_Y).toBe(1);
    expect(typeof win().__FRAMEWELL_ADVANCE_3D_RENDER).toBe("function");
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining("[MockupScene3D] WebGL scene unavailable"), expect.anything());
    // Frame 0 lies outside the segment: flat, fitted at 0.5.
    expect(composition().style.transform).toBe("translate(0px, 0px) scale(0.5)");
    expect(composition().getAttribute("data-framewell-projection-ready")).toBe("true");

    const setFrame = win().__FRAMEWELL_SET_FRAME as (n: number) => void;
    setFrame(50);
    await settle(() => signals().length === 2, "second signal");
    expect(composition().style.transform).toMatch(/^matrix3d\(/);
    expect(composition().style.clipPath).toMatch(/^path\(/);
    expect(composition().querySelector("[data-framewell-composition-root]")!.getAttribute("data-mockup-main-overflow")).toBe("visible");
    const polygon = JSON.parse(page.container.querySelector("[data-framewell-mockup-foreground]")!.getAttribute("data-framewell-clip-polygon")!);
    expect(polygon).toHaveLength(4);
    expect((page.container.querySelector("[data-framewell-mockup-scene]") as HTMLElement).style.opacity).toBe("1");
  });

  it("keeps the 2D layout when the state is disabled or has no segment", async () => {
    const cases = [{ enabled: false, viewSegments: [segment(0, 10)] }, { enabled: true, viewSegments: [] }];
    for (const [i, mockup] of cases.entries()) {
      core.handle("get_render_params", () => params(mockup));
      page.render(<RenderView key={i} search={QUERY_3D} />);
      await settle(() => signals().length === i + 1, "signal");
      expect(composition().style.zoom).toBe("0.5");
      expect(win().__FRAMEWELL_ADVANCE_3D_RENDER).toBeUndefined();
    }
  });
});
