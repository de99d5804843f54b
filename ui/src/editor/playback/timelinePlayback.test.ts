import { describe, expect, it } from "vitest";
import { playerPlayback } from "./timelinePlayback";

function fakePlayer(start: number) {
  let frame = start;
  let playing = false;
  const listeners = new Set<(s: { frame: number; playing: boolean }) => void>();
  const emit = () => listeners.forEach((l) => l({ frame, playing }));
  return {
    play: () => ((playing = true), emit()),
    pause: () => ((playing = false), emit()),
    seekTo: (f: number) => ((frame = f), emit()),
    getCurrentFrame: () => frame,
    isPlaying: () => playing,
    subscribe(l: (s: { frame: number; playing: boolean }) => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    listeners,
  };
}

describe("timeline playback over the preview player", () => {
  it("follows the player's frames and playing state, and restarts from the last frame", () => {
    const playback = playerPlayback(() => 100);
    const frames: number[] = [];
    const states: boolean[] = [];
    playback.onFrame?.((f) => frames.push(f));
    playback.onPlayingChange((p) => states.push(p));
    expect(playback.frame()).toBe(0);
    playback.play(); // no player yet: nothing happens
    const player = fakePlayer(99);
    playback.attach(player);
    expect(frames).toEqual([99]);
    playback.play();
    expect(frames).toEqual([99, 0, 0]);
    expect(states).toEqual([true]);
    playback.seek(42);
    playback.pause();
    expect(playback.frame()).toBe(42);
    expect(states).toEqual([true, false]);
    playback.attach(null);
    expect(player.listeners.size).toBe(0);
    expect(playback.playing()).toBe(false);
  });
});
