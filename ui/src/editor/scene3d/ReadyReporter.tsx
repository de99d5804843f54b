// Calls the scene ready once its files have settled (loaded or failed) and a frame has been drawn
// with them: two animation frames after the load gate goes idle, so the loaded parts are in the
// scene graph. A bound on the wait keeps a stalled load from holding the render page forever.
import { useEffect } from "react";
import { useThree } from "@react-three/fiber";
import { useLoadGate } from "./loadGate";

const READY_BOUND_MS = 20000;

export function ReadyReporter({ manual, onReady }: { manual: boolean; onReady(): void }) {
  const gate = useLoadGate();
  const advance = useThree((s) => s.advance);
  useEffect(() => {
    let done = false;
    let frame = 0;
    const ready = () => {
      if (done) return;
      done = true;
      if (manual) advance(performance.now());
      onReady();
    };
    const bound = window.setTimeout(ready, READY_BOUND_MS);
    const afterTwoFrames = () => {
      frame = requestAnimationFrame(() => (frame = requestAnimationFrame(ready)));
    };
    if (gate) gate.whenIdle(afterTwoFrames);
    else afterTwoFrames();
    return () => {
      done = true;
      cancelAnimationFrame(frame);
      window.clearTimeout(bound);
    };
  }, []);
  return null;
}
