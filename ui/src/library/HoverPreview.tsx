// A recording's animated preview on its card: a hidden, muted video plays the preview range at its
// speed and its frames are drawn into a canvas at most 640 pixels wide.
import { useEffect, useRef, useState } from "react";
import { assetUrl } from "../api";
import { previewCanvasSize, type PreviewRange } from "./browserRules";
import { fillStyle } from "./browserStyles";

export function HoverPreview({ video, range, onEnd }: { video: string; range: PreviewRange; onEnd(): void }) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [drawn, setDrawn] = useState(false);

  useEffect(() => {
    const element = document.createElement("video");
    // Per-frame callbacks where the browser offers them, else animation frames.
    const perFrame = typeof element.requestVideoFrameCallback === "function";
    element.muted = true;
    element.playsInline = true;
    element.preload = "auto";
    let stopped = false;
    let frameHandle = 0;
    let rafHandle = 0;

    const end = () => Math.min(range.end, Number.isFinite(element.duration) ? element.duration : range.end);
    const draw = () => {
      const canvas = canvasRef.current;
      if (!canvas || element.videoWidth === 0) return;
      const t = element.currentTime;
      if (t < range.start - 0.05 || t > end() + 0.05) return;
      const size = previewCanvasSize(element.videoWidth, element.videoHeight);
      if (canvas.width !== size.width) canvas.width = size.width;
      if (canvas.height !== size.height) canvas.height = size.height;
      canvas.getContext("2d")?.drawImage(element, 0, 0, size.width, size.height);
      setDrawn(true);
    };
    const loop = () => {
      if (stopped) return;
      draw();
      if (element.currentTime >= end() - 0.01) element.currentTime = range.start;
      if (perFrame) frameHandle = element.requestVideoFrameCallback(loop);
      else rafHandle = requestAnimationFrame(loop);
    };
    element.onloadedmetadata = () => {
      element.currentTime = range.start;
      element.playbackRate = range.speed;
      element.play().then(loop, (error: unknown) => {
        if (!stopped && !(error instanceof DOMException && error.name === "AbortError")) onEnd();
      });
    };
    element.onended = () => {
      element.currentTime = range.start;
      void element.play().catch(() => {});
    };
    element.onerror = () => {
      if (!stopped) onEnd();
    };
    element.src = assetUrl(video);

    return () => {
      stopped = true;
      if (frameHandle && perFrame) element.cancelVideoFrameCallback(frameHandle);
      if (rafHandle) cancelAnimationFrame(rafHandle);
      element.onloadedmetadata = element.onended = element.onerror = null;
      element.pause();
      element.removeAttribute("src");
      element.load();
    };
  }, [video, range.start, range.end, range.speed, onEnd]);

  return <canvas ref={canvasRef} data-framewell-preview="" style={{ ...fillStyle, visibility: drawn ? "visible" : "hidden" }} />;
}
