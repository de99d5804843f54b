// The Annotate panel's state shared with the preview's draw layer: the tool chosen (none: the
// preview works as usual) and the look of the next shape drawn. Editor window only.
import { create } from "zustand";
import type { ShapeKind } from "../composition/shapeRecord";
import { DEFAULT_LOOK, type AnnotationLook } from "./annotationLook";

export interface AnnotateState {
  tool: ShapeKind | null;
  next: AnnotationLook;
  setTool(tool: ShapeKind | null): void;
  setNext(patch: Partial<AnnotationLook>): void;
}

export const useAnnotateStore = create<AnnotateState>((set) => ({
  tool: null,
  next: DEFAULT_LOOK,
  setTool: (tool) => set({ tool }),
  setNext: (patch) => set((s) => ({ next: { ...s.next, ...patch } })),
}));
