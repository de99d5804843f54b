// The demo styles the finishing editor applies: the natural style picks the standard canvas
// nearest to the recording's shape; the full-frame style shows the recording edge to edge.
export const STANDARD_ASPECTS = [
  { aspectRatio: "16:9", width: 1280, height: 720 },
  { aspectRatio: "4:3", width: 1440, height: 1080 },
  { aspectRatio: "1:1", width: 1080, height: 1080 },
  { aspectRatio: "4:5", width: 1080, height: 1350 },
  { aspectRatio: "9:16", width: 1080, height: 1920 },
];

const usable = (n) => typeof n === "number" && Number.isFinite(n) && n > 0;

// The standard canvas nearest to width / height (first listed wins ties; "16:9" for unusable sizes).
export function nearestStandardAspect(width, height) {
  if (!usable(width) || !usable(height)) return STANDARD_ASPECTS[0];
  const ratio = width / height;
  let best = STANDARD_ASPECTS[0];
  let bestDistance = Infinity;
  for (const aspect of STANDARD_ASPECTS) {
    const distance = Math.abs(Math.log(ratio / (aspect.width / aspect.height)));
    if (distance < bestDistance) {
      best = aspect;
      bestDistance = distance;
    }
  }
  return best;
}

export function naturalDemoStyle(width, height) {
  if (!usable(width) || !usable(height)) throw new Error("The recorded dimensions are unavailable for demo framing");
  const aspect = nearestStandardAspect(width, height);
  const shorter = Math.min(aspect.width, aspect.height);
  return {
    editor: {
      aspectRatio: aspect.aspectRatio,
      canvasPadding: Math.min(48, Math.round(0.05 * shorter)),
      mediaBorderRadius: Math.min(18, Math.round(0.025 * shorter)),
      topFitPadding: 0,
    },
    cursor: { scale: 3.5, visible: true },
  };
}

export function displayDemoStyle() {
  return {
    editor: { aspectRatio: "original", canvasPadding: 0, mediaBorderRadius: 0, backgroundImage: "", backgroundColor: "#000000", topFitPadding: 0 },
    cursor: { scale: 3.5, visible: true },
  };
}
