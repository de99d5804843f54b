// Keeps the mock-up store and the editor document in step: the store loads the document's
// `mockup3d` when a project opens (and when undo or a loaded state replaces it); each change of
// the store's saved members is written back to the document as it happens.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { EditorDocument } from "../document/savedState";
import { MOCKUP_STATE_KEYS, type MockupState } from "./mockupState";
import { useMockupStore, type MockupStore } from "./mockupStore";

/** Pushed every frame by the zoom camera: saved with the next real change, never on its own. */
const PER_FRAME_MEMBERS = new Set<keyof MockupState>(["zoomTransform"]);

const savedChanged = (next: MockupStore, prev: MockupStore) =>
  MOCKUP_STATE_KEYS.some((key) => !PER_FRAME_MEMBERS.has(key) && next[key] !== prev[key]);

export interface MockupDocumentLink {
  doc: EditorDocument | null;
  /** Composition size in pixels. */
  canvas: { width: number; height: number };
  current(): EditorDocument | null;
  change(next: EditorDocument): void;
}

export function useMockupDocument({ doc, canvas, current, change }: MockupDocumentLink): void {
  const written = useRef<unknown>(undefined);
  const loading = useRef(false);
  const link = useRef({ current, change });
  link.current = { current, change };
  const stored = doc?.mockup3d;
  useLayoutEffect(() => {
    if (stored === undefined || stored === written.current) return;
    loading.current = true;
    try {
      useMockupStore.getState().loadState(stored);
    } finally {
      loading.current = false;
    }
    written.current = stored;
  }, [stored]);
  const duration = doc?.durationInFrames ?? 1;
  useLayoutEffect(() => {
    loading.current = true;
    try {
      useMockupStore.getState().setProject({ aspect: canvas.width / Math.max(1, canvas.height), durationInFrames: duration });
    } finally {
      loading.current = false;
    }
  }, [canvas.width, canvas.height, duration]);
  useEffect(() => useMockupStore.subscribe((next, prev) => {
    if (loading.current || !savedChanged(next, prev)) return;
    const open = link.current.current();
    if (!open) return;
    const saved = next.getState();
    written.current = saved;
    link.current.change({ ...open, mockup3d: saved as unknown as EditorDocument["mockup3d"] });
  }), []);
}
