// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import type { Overlay } from "../document/savedState";
import { SoundLayer } from "./SoundLayer";

// A stand-in audio context that records the graph: each node knows what it is connected to.
class FakeNode {
  targets = new Set<FakeNode>();
  constructor(readonly kind: string) {}
  connect(target: FakeNode) {
    this.targets.add(target);
    return target;
  }
  disconnect() {
    this.targets.clear();
  }
}
const param = () => ({ value: 0, setTargetAtTime() {} });
let contexts: FakeContext[] = [];
class FakeContext {
  sampleRate = 48000;
  currentTime = 0;
  state = "running";
  destination = new FakeNode("destination");
  sources: FakeNode[] = [];
  constructor() {
    contexts.push(this);
  }
  close() {}
  resume() {
    return Promise.resolve();
  }
  createMediaElementSource() {
    const node = new FakeNode("source");
    this.sources.push(node);
    return node;
  }
  createBiquadFilter() {
    return Object.assign(new FakeNode("filter"), { type: "peaking", frequency: param(), gain: param(), Q: param() });
  }
  createDynamicsCompressor() {
    return Object.assign(new FakeNode("compressor"), { threshold: param(), ratio: param(), knee: param(), attack: param(), release: param() });
  }
  createWaveShaper() {
    return Object.assign(new FakeNode("shaper"), { curve: null, oversample: "none" });
  }
  createGain() {
    return Object.assign(new FakeNode("gain"), { gain: param() });
  }
  createAnalyser() {
    return Object.assign(new FakeNode("analyser"), { fftSize: 2048, getFloatTimeDomainData() {} });
  }
}

const sound = (styles: Record<string, unknown>): Overlay => ({
  id: 7, type: "sound", from: 0, durationInFrames: 120, row: 0, left: 0, top: 0, width: 0, height: 0, src: "asset://localhost/%2Fv.wav", styles,
});

describe("the sound layer's voice chain", () => {
  let page: TestRoot;
  const paused: string[] = [];
  beforeEach(() => {
    contexts = [];
    (window as { AudioContext?: unknown }).AudioContext = FakeContext;
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
      paused.push(this.dataset.framewellSound ?? "");
    });
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
    page = mountTestRoot();
  });
  afterEach(() => {
    page.unmount();
    vi.restoreAllMocks();
    paused.length = 0;
  });

  it("routes a styled clip through the chain and leaves it silent and paused once its clip leaves", () => {
    const show = (styles: Record<string, unknown>) => page.render(<SoundLayer overlay={sound(styles)} frame={0} fps={60} playing={false} />);
    show({ volume: 1, maxPeakDb: -1, compression: 54 });
    const context = contexts[0];
    const source = context.sources[0];
    expect([...source.targets].map((n) => n.kind)).toEqual(["filter"]);
    // The element keeps its one source for life; a clip without effects keeps a neutral chain.
    show({ volume: 1 });
    expect([...source.targets].map((n) => n.kind)).toEqual(["filter"]);
    expect(context.sources).toHaveLength(1);
    page.render(null);
    expect(source.targets.size).toBe(0);
    expect(paused).toContain("7");
  });
});
