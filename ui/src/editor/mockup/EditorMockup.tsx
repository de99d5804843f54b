// The mock-up in the editor's preview: the layers are drawn beside the composition root (inside
// the player's container, which is the viewport) and the root itself is projected onto the
// device's screen. Render windows host the layers themselves (MockupHostContext).
import { useContext, useEffect, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { Overlay } from "../document/savedState";
import { MockupHostContext, MockupLayers } from "./MockupLayers";
import { useMockupStore } from "./mockupStore";
import { mockupOn } from "./screenProjection";
import { CameraAdjustLayer } from "../scenePanel/CameraAdjustLayer";

export interface EditorMockupProps {
  rootRef: RefObject<HTMLElement | null>;
  frame: number;
  width: number;
  height: number;
  overlays: readonly Overlay[];
  canvasPadding: number;
  background?: string;
  fps?: number;
}

const PROJECTED_STYLES = ["transform", "transformOrigin", "clipPath", "filter", "opacity", "zIndex"] as const;

export function EditorMockup(props: EditorMockupProps) {
  const hosted = useContext(MockupHostContext);
  const on = useMockupStore((s) => mockupOn(s));
  const [host, setHost] = useState<HTMLElement | null>(null);
  const active = on && !hosted;
  // After the commit: the root's ref is attached only after its children's layout effects ran.
  useEffect(() => {
    const root = props.rootRef.current;
    if (!active || !root) return;
    root.style.zIndex = "30";
    setHost(root.parentElement);
    return () => {
      for (const name of PROJECTED_STYLES) root.style[name] = "";
      root.removeAttribute("data-framewell-projection-ready");
      setHost(null);
    };
  }, [active]);
  if (!active || !host) return null;
  return createPortal(
    <>
      <MockupLayers
        composition={() => props.rootRef.current}
        frame={props.frame}
        width={props.width}
        height={props.height}
        compositionWidth={props.width}
        compositionHeight={props.height}
        overlays={props.overlays}
        canvasPadding={props.canvasPadding}
        background={props.background}
        fps={props.fps}
      />
      <CameraAdjustLayer />
    </>,
    host,
  );
}
