// The keystroke layer: a row of eight badges above the composition's bottom edge, created once
// and restyled in place before every paint.
import { useLayoutEffect, useRef } from "react";
import type { Overlay } from "../document/savedState";
import { useFrameContext } from "../playback/Player";
import { badgeLayout, keysFrame, MAX_BADGES } from "./keystrokeBadges";

export interface KeystrokeLayerProps {
  overlays: Overlay[];
  fps: number;
  enabled: boolean;
  keystrokeScale: number;
  width: number;
  height: number;
}

const BADGE_FONT = '-apple-system, BlinkMacSystemFont, "SF Pro Display", "Helvetica Neue", sans-serif';

export function KeystrokeLayer(props: KeystrokeLayerProps) {
  const { currentFrame: frame } = useFrameContext();
  const rowRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    let badges: string[] | null = null;
    try {
      badges = keysFrame({ overlays: props.overlays, frame, fps: props.fps, enabled: props.enabled });
    } catch (error) {
      console.warn("[KeystrokeLayer] frame not drawn:", error);
    }
    if (!badges) {
      row.style.display = "none";
      return;
    }
    const size = badgeLayout(props.width, props.keystrokeScale);
    row.style.display = "flex";
    row.style.gap = `${size.gap}px`;
    row.style.bottom = `${size.bottom}px`;
    Array.from(row.children).forEach((child, i) => {
      const badge = child as HTMLElement;
      const text = badges![i];
      if (text === undefined) {
        badge.style.display = "none";
        return;
      }
      if (badge.textContent !== text) badge.textContent = text;
      badge.style.display = "block";
      badge.style.fontSize = `${size.fontSize}px`;
      badge.style.padding = `${size.paddingY}px ${size.paddingX}px`;
      badge.style.borderRadius = `${size.radius}px`;
    });
  });
  return (
    <div
      ref={rowRef}
      data-framewell-keystrokes="true"
      style={{ position: "absolute", left: 0, right: 0, zIndex: 9998, pointerEvents: "none", display: "none", justifyContent: "center", alignItems: "flex-end" }}
    >
      {Array.from({ length: MAX_BADGES }, (_, i) => (
        <span
          key={i}
          data-framewell-keystroke-badge="true"
          style={{
            display: "none", background: "rgba(30, 30, 30, 0.85)", backdropFilter: "blur(10px)", WebkitBackdropFilter: "blur(10px)", color: "white",
            fontFamily: BADGE_FONT, fontWeight: 500, letterSpacing: "0.02em", whiteSpace: "nowrap", boxShadow: "0 2px 12px rgba(0,0,0,0.3)",
          }}
        />
      ))}
    </div>
  );
}
