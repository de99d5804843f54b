// @vitest-environment jsdom
// How often the render page renders its composition: once per frame, within the core's set-frame
// call, and never again for the probe band that follows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { useCurrentFrame } from "../editor/playback/Player";
import { RenderView } from "./RenderView";

const rendered: number[] = [];

vi.mock("../editor/composition/CompositionRoot", () => ({
  CompositionRoot: function CountingComposition() {
    const frame = useCurrentFrame();
    rendered.push(frame);
    return <div data-testid="composition" data-frame={frame} />;
  },
}));

type Globals = Window & Record<string, unknown>;
const win = () => window as unknown as Globals;

let core: FakeCore;
let page: TestRoot;

const signalled = () => core.callsOf("signal_render_ready").map((c) => (c.args as { frame: number }).frame);

beforeEach(() => {
  rendered.length = 0;
  core = installFakeCore("render-window");
  core.handle("signal_render_ready", () => null);
  core.handle("record_browser_logs", () => null);
  core.handle("get_render_params", () => ({ overlays_json: "[]", source_width: 640, source_height: 360 }));
  page = mountTestRoot();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

const QUERY = "?render=true&frame=3&width=640&height=360&fps=30&durationInFrames=90&renderSession=9&readyProbe=top-row&readyProbeHeight=18&readyProbePostFrames=0";

describe("render view renders", () => {
  it("renders a set frame within the call and leaves the composition alone when the band follows", async () => {
    page.render(<RenderView search={QUERY} />);
    await settle(() => signalled().length === 1, "first signal");
    const band = () => (page.container.querySelector("#framewell-render-readiness-probe") as HTMLElement).dataset.frame;
    expect(band()).toBe("3");
    const before = rendered.length;
    const setFrame = win().__FRAMEWELL_SET_FRAME as (n: number) => void;
    for (const frame of [4, 5]) {
      setFrame(frame);
      // Committed before the call returns: the surfaces start on the frame at once.
      expect(page.container.querySelector("[data-testid=composition]")?.getAttribute("data-frame")).toBe(String(frame));
      await settle(() => signalled().at(-1) === frame, `signal of ${frame}`);
      expect(band()).toBe(String(frame));
    }
    // One render per frame: the band's writes re-render the strip only.
    expect(rendered.slice(before)).toEqual([4, 5]);
  });
});
