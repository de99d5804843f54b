// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { PRESENT_WAIT_MS, surfacesPresent, waitUntilPresented, type PresentWaitEnv } from "./playbackStart";
import { playerPlayback } from "./timelinePlayback";

// A preview with one shown surface at `shown` and a premounted one that never presents.
function preview(shown: number) {
  const root = document.createElement("div");
  root.innerHTML = `<div data-framewell-overlay-layer="1"><canvas data-framewell-video-instance="a" data-framewell-presented-composition-frame="${shown}"></canvas></div>
    <div data-framewell-overlay-layer="2" data-framewell-premounted="true"><canvas data-framewell-video-instance="b"></canvas></div>`;
  const present = (frame: number) => root.querySelector("canvas")!.setAttribute("data-framewell-presented-composition-frame", String(frame));
  return { root, present };
}

// Timers run by hand.
function clock(): PresentWaitEnv & { advance(ms: number): void } {
  let now = 0;
  let queue: { at: number; run: () => void; handle: number }[] = [];
  let next = 1;
  return {
    now: () => now,
    setTimer(run, ms) {
      queue.push({ at: now + ms, run, handle: next });
      return next++;
    },
    clearTimer(handle) {
      queue = queue.filter((t) => t.handle !== handle);
    },
    advance(ms) {
      now += ms;
      const due = queue.filter((t) => t.at <= now);
      queue = queue.filter((t) => t.at > now);
      due.forEach((t) => t.run());
    },
  };
}

const settled = async <T>(p: Promise<T>) => {
  let state = "pending";
  p.then(() => (state = "resolved"), () => (state = "rejected"));
  await new Promise((r) => setTimeout(r, 0));
  return state;
};

describe("waiting for the start frame", () => {
  it("counts only shown surfaces", () => {
    const { root } = preview(12);
    expect([surfacesPresent(root, 12), surfacesPresent(root, 13)]).toEqual([true, false]);
  });

  it("resolves when the frame is presented, at the time-out, and rejects on abort", async () => {
    const env = clock();
    const { root, present } = preview(0);
    const presented = waitUntilPresented(() => root, 30, new AbortController().signal, PRESENT_WAIT_MS, env);
    env.advance(16);
    expect(await settled(presented)).toBe("pending");
    present(30);
    env.advance(16);
    expect(await settled(presented)).toBe("resolved");

    const late = waitUntilPresented(() => null, 30, new AbortController().signal, PRESENT_WAIT_MS, env);
    for (let t = 0; t < PRESENT_WAIT_MS; t += 100) env.advance(100);
    env.advance(16);
    expect(await settled(late)).toBe("resolved");

    const controller = new AbortController();
    const aborted = waitUntilPresented(() => root, 99, controller.signal, PRESENT_WAIT_MS, env);
    controller.abort();
    expect(await settled(aborted)).toBe("rejected");
  });
});

describe("playback start over the player", () => {
  function fakePlayer(start: number) {
    let frame = start;
    let playing = false;
    return {
      play: () => void (playing = true),
      pause: () => void (playing = false),
      seekTo: (f: number) => void (frame = f),
      getCurrentFrame: () => frame,
      isPlaying: () => playing,
      subscribe: () => () => {},
    };
  }
  // Each start's wait, resolved by hand.
  const starts: { frame: number; resolve: () => void; signal: AbortSignal }[] = [];
  const whenReady = (frame: number, signal: AbortSignal) =>
    new Promise<void>((resolve, reject) => {
      starts.push({ frame, resolve, signal });
      signal.addEventListener("abort", () => reject(new DOMException("", "AbortError")));
    });

  it("plays once the start frame is ready; a newer seek, pause or play cancels the pending start", async () => {
    const playback = playerPlayback(() => 100, whenReady);
    const player = fakePlayer(99);
    playback.attach(player);
    playback.play();
    expect([starts[0].frame, player.isPlaying(), playback.playing()]).toEqual([0, false, true]);
    starts[0].resolve();
    await settled(Promise.resolve());
    expect(player.isPlaying()).toBe(true);

    playback.pause();
    for (const cancel of [() => playback.seek(50), () => playback.pause(), () => playback.play()]) {
      playback.play();
      const pending = starts[starts.length - 1];
      cancel();
      expect(pending.signal.aborted).toBe(true);
      pending.resolve();
      await settled(Promise.resolve());
    }
    // Only the last play is left; it starts at the frame of the seek.
    expect([player.isPlaying(), player.getCurrentFrame()]).toEqual([false, 50]);
    starts[starts.length - 1].resolve();
    await settled(Promise.resolve());
    expect(player.isPlaying()).toBe(true);
  });
});
