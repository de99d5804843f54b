// The readiness probe strip above the composition (see readinessProbe.ts for the code). It names the
// last frame whose picture is on screen; before the first one its code row is all black.
import { cellSpan, codeRowHeight, probeBits, progressFraction, progressRowHeight, PROBE_CELLS } from "./readinessProbe";

export function ProbeStrip({ frame, durationInFrames, width, height }: { frame: number | null; durationInFrames: number; width: number; height: number }) {
  const progress = progressRowHeight(height);
  const code = codeRowHeight(height);
  const bits = frame === null ? [] : probeBits(frame);
  return (
    <div
      id="framewell-render-readiness-probe"
      data-frame={frame ?? undefined}
      style={{ position: "absolute", left: 0, top: 0, width, height, background: "#000", zIndex: 2147483647, pointerEvents: "none", overflow: "hidden" }}
    >
      <div style={{ position: "absolute", left: 0, top: 0, width, height: progress, background: "#101010" }}>
        <div style={{ height: "100%", width: frame === null ? 0 : Math.round(progressFraction(frame, durationInFrames) * width), background: "#3ECB92" }} />
      </div>
      {Array.from({ length: PROBE_CELLS }, (_, i) => {
        const [left, cellWidth] = cellSpan(i, width);
        return <div key={i} style={{ position: "absolute", left, top: height - code, width: cellWidth, height: code, background: bits[i] ? "#fff" : "#000" }} />;
      })}
    </div>
  );
}
