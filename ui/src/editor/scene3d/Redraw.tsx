// Asks the on-demand scene for a frame whenever what it shows may have changed: the frame, the
// overlays, or anything in the mock-up store (camera, geometry, settings, zoom).
import { useEffect } from "react";
import { useThree } from "@react-three/fiber";
import type { Overlay } from "../document/savedState";
import { useMockupStore } from "../mockup/mockupStore";

export function Redraw({ frame, overlays }: { frame: number; overlays: readonly Overlay[] }) {
  const invalidate = useThree((s) => s.invalidate);
  useEffect(() => useMockupStore.subscribe(() => invalidate()), [invalidate]);
  useEffect(() => {
    invalidate();
  }, [frame, overlays, invalidate]);
  return null;
}
