import { describe, expect, it } from "vitest";
import { RESUME_PREDICATES, startResumeHandoff, type ResumePredicate } from "./resume";

/** A manual clock: each step runs the queued animation frames and advances time by 16 ms. */
function rig(states: (t: number) => Partial<Record<ResumePredicate, boolean>>, answers: (() => Promise<unknown>)[]) {
  let t = 0;
  let frames: (() => void)[] = [];
  const lines: string[] = [];
  const completes: number[] = [];
  const clicks: [number, number][] = [];
  const stop = startResumeHandoff({
    check: () => states(t),
    complete: () => {
      completes.push(t);
      return (answers.shift() ?? (() => Promise.resolve(null)))();
    },
    replayClick: (x, y) => clicks.push([x, y]),
    requestFrame: (run) => void frames.push(run),
    now: () => t,
    log: (l) => lines.push(l),
  });
  const step = async (ms = 16) => {
    const due = frames;
    frames = [];
    due.forEach((run) => run());
    await Promise.resolve();
    await Promise.resolve();
    t += ms;
  };
  const run = async (until: number) => {
    while (t < until) await step();
  };
  return { lines, completes, clicks, run, stop };
}

const all = Object.fromEntries(RESUME_PREDICATES.map((p) => [p, true])) as Record<ResumePredicate, boolean>;

describe("resume hand-off", () => {
  it("hands off once every predicate held on two polls, then replays the click two frames later", async () => {
    const r = rig((t) => (t < 100 ? { ...all, "player-mounted": false } : all), [() => Promise.resolve({ clientX: 40, clientY: 12 })]);
    await r.run(400);
    expect(r.completes).toEqual([128]);
    expect(r.clicks).toEqual([[40, 12]]);
    expect(r.lines[0]).toBe("[editor-resume] 0ms waiting=player-mounted");
    expect(r.lines).toContain("[editor-resume] 112ms waiting=");
    expect(r.lines.at(-1)).toMatch(/^\[editor-resume\] ready handoff completed in \d+ms$/);
  });

  it("takes the thumbnail grace after 300 ms, and never hands off while the video is not presented", async () => {
    const grace = rig(() => ({ ...all, "visible-timeline-assets-ready": false }), []);
    await grace.run(600);
    expect(grace.completes).toEqual([304]);
    expect(grace.lines.at(-1)).toMatch(/thumbnail-grace handoff completed/);
    expect(grace.clicks).toEqual([]);
    const never = rig(() => ({ ...all, "visible-timeline-assets-ready": false, "presented-surface-matches-frame": false }), []);
    await never.run(2000);
    expect(never.completes).toEqual([]);
  });

  it("retries a failed hand-off no sooner than 500 ms later and ignores a point that is not finite", async () => {
    const r = rig(() => all, [() => Promise.reject(new Error("stale token")), () => Promise.resolve({ clientX: -1, clientY: 5 })]);
    await r.run(1000);
    expect(r.completes).toHaveLength(2);
    expect(r.completes[1] - r.completes[0]).toBeGreaterThanOrEqual(500);
    expect(r.clicks).toEqual([]);
  });
});
