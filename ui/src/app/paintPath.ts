// How this machine paints, as the core decided it once for every window (`__FRAMEWELL_PAINT_PATH`):
// "gl" with a real GPU, "software" where WebKit's GL is a software renderer or there is none. On
// the software path windows paint without GL compositing and videos are drawn without WebGL.
export type PaintPath = "gl" | "software";

export function paintPath(): PaintPath {
  const value = typeof window === "undefined" ? undefined : (window as unknown as Record<string, unknown>).__FRAMEWELL_PAINT_PATH;
  return value === "software" ? "software" : "gl";
}
