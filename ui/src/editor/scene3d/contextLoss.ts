// A lost WebGL context: logged, and the canvas recreated once the browser restores it.
export const CONTEXT_LOST_LINE = "[MockupScene3D] webglcontextlost";

/**
 * Watches a canvas for "webglcontextlost" and "webglcontextrestored". The loss is logged and its
 * default prevented (so the browser may restore the context); onRestored runs on restore, where
 * the caller recreates its canvas. Answers the unsubscribe function.
 */
export function watchContextLoss(canvas: EventTarget, onRestored: () => void, log: (line: string) => void = console.warn): () => void {
  const lost = (event: Event) => {
    event.preventDefault();
    log(CONTEXT_LOST_LINE);
  };
  const restored = () => onRestored();
  canvas.addEventListener("webglcontextlost", lost);
  canvas.addEventListener("webglcontextrestored", restored);
  return () => {
    canvas.removeEventListener("webglcontextlost", lost);
    canvas.removeEventListener("webglcontextrestored", restored);
  };
}
