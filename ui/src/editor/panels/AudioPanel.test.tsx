// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { Sidebar, type PanelKey } from "./SidePanels";
import { NEUTRAL_VOICE, voiceSettingsOf } from "../audio/voicePresets";

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;

function Harness({ initial, open }: { initial: EditorDocument; open: PanelKey }) {
  const [doc, setDoc] = useState(initial);
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open={open} setOpen={() => {}} />;
}

const voice: Overlay = { id: 7, type: "sound", from: 0, durationInFrames: 300, row: 1, src: "/b/A.framewell/recording/mic.wav", sourcePath: "/b/A.framewell/recording/mic.wav", styles: { volume: 1 } };
const docWith = (overlays: Overlay[], selected: number | null = null): EditorDocument => ({ ...newDocument({ bundlePath: "/b/A.framewell" }), overlays, selectedOverlayId: selected });
const control = (name: string) => page.container.querySelector(`[data-framewell-audio-control="${name}"], [data-framewell-record-control="${name}"]`) as HTMLElement;
const click = (el: Element) => act(() => (el as HTMLElement).click());
const styles = () => current.overlays.find((o) => o.id === 7)!.styles as Record<string, unknown>;

beforeEach(() => {
  page = mountTestRoot();
  core = installFakeCore("editor-1");
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("audio panel", () => {
  it("applies a preset, restores neutral on a second click, and a slider edit leaves the preset", () => {
    page.render(<Harness initial={docWith([voice], 7)} open="audio" />);
    click(control("preset-broadcast"));
    expect(styles()).toMatchObject({ effectPreset: "broadcast", lowPassFreq: 14000, compression: 54, volume: 1 });
    click(control("preset-broadcast"));
    expect(voiceSettingsOf(styles())).toEqual(NEUTRAL_VOICE);
    expect(styles().effectPreset).toBeUndefined();
    click(control("preset-radio"));
    const bass = control("bass") as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(bass, "3");
      bass.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(styles()).toMatchObject({ bass: 3, presence: 6, highPassFreq: 135 });
    expect(styles().effectPreset).toBeUndefined();
    click(control("mute"));
    expect(styles().volume).toBe(0);
  });

  it("is left out in image mode with the Record panel", () => {
    page.render(<Harness initial={{ ...docWith([voice]), timelineMode: "image" }} open="zoom" />);
    const labels = [...page.container.querySelectorAll("nav button")].map((b) => b.textContent);
    expect(labels).not.toContain("Audio");
    expect(labels).not.toContain("Record");
  });
});

describe("record panel", () => {
  it("keeps a take that could not be saved, offers Retry, and adds the clip once the file is stored", async () => {
    vi.useFakeTimers();
    class FakeRecorder {
      static isTypeSupported = (t: string) => t === "audio/webm;codecs=opus";
      state = "inactive";
      mimeType = "audio/webm;codecs=opus";
      ondataavailable: ((e: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      start() { this.state = "recording"; }
      stop() {
        this.state = "inactive";
        this.ondataavailable?.({ data: new Blob([new Uint8Array([1, 2, 3])], { type: this.mimeType }) });
        this.onstop?.();
      }
    }
    const analyser = { fftSize: 32, getFloatTimeDomainData: () => {}, connect: () => {} };
    vi.stubGlobal("MediaRecorder", FakeRecorder);
    vi.stubGlobal("AudioContext", class { createAnalyser() { return analyser; } createMediaStreamSource() { return analyser; } close() { return Promise.resolve(); } });
    vi.stubGlobal("navigator", { mediaDevices: {
      enumerateDevices: async () => [{ kind: "audioinput", deviceId: "0123456789", label: "" }],
      getUserMedia: async () => ({ getTracks: () => [] }),
      addEventListener: () => {}, removeEventListener: () => {},
    } });
    // jsdom's Blob has no arrayBuffer(); the take's bytes are the recorder's chunk.
    if (!Blob.prototype.arrayBuffer) Blob.prototype.arrayBuffer = async () => new Uint8Array([1, 2, 3]).buffer;
    URL.createObjectURL = () => "blob:take";
    URL.revokeObjectURL = () => {};
    let failing = true;
    core.handle("save_inline_audio_to_project", () => {
      if (failing) throw new Error("disk full");
      return "/b/A.framewell/recording/inline-audio-1.webm";
    });
    page.render(<Harness initial={docWith([voice])} open="record" />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(page.container.textContent).toContain("Microphone 01234567");
    click(control("start"));
    expect(page.container.querySelector("[data-framewell-record-countdown]")?.textContent).toBe("3");
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    expect(control("stop")).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    click(control("stop"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    await act(async () => {
      control("add").click();
      for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(10);
    });
    expect(page.container.textContent).toContain("The recording could not be saved into the project: disk full");
    expect(control("add").textContent).toBe("Retry");
    expect(current.overlays).toHaveLength(1);
    failing = false;
    await act(async () => {
      control("add").click();
      for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(10);
    });
    const take = current.overlays[1];
    expect(take).toMatchObject({ type: "sound", row: 2, sourcePath: "/b/A.framewell/recording/inline-audio-1.webm", src: `asset://localhost/${encodeURIComponent("/b/A.framewell/recording/inline-audio-1.webm")}` });
    expect(take.durationInFrames).toBe(Math.round(2 * current.compositionFps));
    expect(core.callsOf("save_inline_audio_to_project").at(-1)?.args).toMatchObject({ recordingDir: "/b/A.framewell/recording", bytes: [1, 2, 3], extension: "webm" });
  });
});
