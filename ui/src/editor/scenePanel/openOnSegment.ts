// Opens the scene panel when a 3D view segment gets selected on the timeline's 3D lane.
import { useEffect, useRef } from "react";
import { useMockupStore } from "../mockup/mockupStore";

/** Calls `open` each time the segment selection changes to a non-empty one, while `enabled`. */
export function useOpenOnSegmentSelection(open: () => void, enabled: boolean): void {
  const latest = useRef({ open, enabled });
  latest.current = { open, enabled };
  useEffect(() => useMockupStore.subscribe((next, prev) => {
    if (next.selectedSegmentIds === prev.selectedSegmentIds || next.selectedSegmentIds.length === 0) return;
    if (latest.current.enabled) latest.current.open();
  }), []);
}
