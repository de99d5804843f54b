// The eye-dropper: the web view's own when it has one; otherwise (WebKitGTK has none) the page is
// rendered to an image with html2canvas and the colour under the next click is read from it.
import html2canvas from "html2canvas";
import { TinyColor } from "@ctrl/tinycolor";

interface SystemEyeDropper {
  open(): Promise<{ sRGBHex: string }>;
}

/** "#rrggbb" of the pixel at a page point of an image rendered at `scale` device pixels per CSS pixel. */
export function colourAt(image: { getImageData(x: number, y: number, w: number, h: number): { data: ArrayLike<number> } }, x: number, y: number, scale: number): string {
  const px = image.getImageData(Math.max(0, Math.floor(x * scale)), Math.max(0, Math.floor(y * scale)), 1, 1).data;
  return new TinyColor({ r: px[0], g: px[1], b: px[2] }).toHexString();
}

/** Waits for one click on a transparent cover over the page; null on Escape. */
function nextClick(): Promise<{ x: number; y: number } | null> {
  return new Promise((resolve) => {
    const cover = document.createElement("div");
    cover.setAttribute("data-framewell-eye-dropper", "");
    Object.assign(cover.style, { position: "fixed", inset: "0", zIndex: "2147483647", cursor: "crosshair", background: "transparent" });
    const done = (value: { x: number; y: number } | null) => {
      cover.remove();
      window.removeEventListener("keydown", onKey, true);
      resolve(value);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") done(null);
    };
    cover.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      e.stopPropagation();
      done({ x: e.clientX, y: e.clientY });
    });
    window.addEventListener("keydown", onKey, true);
    document.body.append(cover);
  });
}

/** A colour picked from the screen ("#rrggbb"), or null when cancelled or unavailable. */
export async function pickColour(): Promise<string | null> {
  const system = (window as { EyeDropper?: new () => SystemEyeDropper }).EyeDropper;
  if (system) {
    try {
      return (await new system().open()).sRGBHex;
    } catch {
      return null;
    }
  }
  try {
    const scale = window.devicePixelRatio || 1;
    const rendered = await html2canvas(document.body, {
      scale, useCORS: true, logging: false, backgroundColor: null,
      x: window.scrollX, y: window.scrollY, width: window.innerWidth, height: window.innerHeight,
    });
    const context = rendered.getContext("2d", { willReadFrequently: true });
    if (!context) return null;
    const point = await nextClick();
    return point ? colourAt(context, point.x, point.y, scale) : null;
  } catch (error) {
    console.warn("[eye-dropper] page render failed:", error instanceof Error ? error.message : String(error));
    return null;
  }
}
