// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { Player, usePreviewScale } from "./Player";
import { PreviewFrame } from "./PreviewFrame";
import type { PlayerEnv } from "./previewPlayer";

const env: PlayerEnv = {
  now: () => 0, epochNow: () => 0, requestFrame: () => 0, cancelFrame: () => {}, setTimer: () => 0, clearTimer: () => {},
  benchOwnsPreview: () => false, nativeClock: () => null, waitNative: () => Promise.reject(new Error("none")),
};

function ShownScale() {
  return <span data-shown-scale={usePreviewScale()} />;
}

/** The editor's row: a frame beside a panel whose opening takes `panel` pixels of the row's width. */
function Row({ panel }: { panel: number }) {
  return (
    <div>
      <Sized width={1000 - panel} height={540}>
        <PreviewFrame width={1280} height={720}>
          <Player component={ShownScale} inputProps={{}} compositionWidth={1280} compositionHeight={720} durationInFrames={60} fps={60} env={env} />
        </PreviewFrame>
      </Sized>
    </div>
  );
}

// Gives the preview frame inside it the inner size.
function Sized({ width, height, children }: { width: number; height: number; children: React.ReactNode }) {
  return <div data-sized={`${width}x${height}`}>{children}</div>;
}

let page: TestRoot;
let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("editor-1");
  page = mountTestRoot();
  // jsdom lays nothing out: the frame's inner size is the one its `Sized` parent names.
  const inner = (axis: 0 | 1) => function (this: HTMLElement) {
    const sized = this.hasAttribute("data-framewell-preview") ? this.parentElement?.dataset.sized : undefined;
    return sized ? Number(sized.split("x")[axis]) : 0;
  };
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(inner(0));
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(inner(1));
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

describe("the preview frame", () => {
  const scaleAttr = () => page.container.querySelector("[data-framewell-preview-scale]")!.getAttribute("data-framewell-preview-scale");
  const playerScale = () => Number(page.container.querySelector("[data-shown-scale]")!.getAttribute("data-shown-scale"));

  it("rescales in the same render that moves its edges, and its player draws at that scale", () => {
    page.render(<Row panel={0} />);
    expect(scaleAttr()).toBe((540 / 720).toFixed(6));
    expect(playerScale()).toBeCloseTo(540 / 720, 6);
    // A panel opens: no resize notification comes, as when the page's rendering is held up.
    page.render(<Row panel={400} />);
    expect(scaleAttr()).toBe((600 / 1280).toFixed(6));
    expect(playerScale()).toBeCloseTo(600 / 1280, 6);
    page.render(<Row panel={0} />);
    expect(playerScale()).toBeCloseTo(540 / 720, 6);
  });
});
