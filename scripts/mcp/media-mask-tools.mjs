// The media mask tools: where a video or image overlay's polygon mask stands at a source frame, the
// raw source frame read through ffmpeg, and screen replacement from four traced display corners.
// The geometry runs here; the overlay is read and written through the editor's bridge commands.
// Points are source-normalised (0..1 of the source picture, origin top left) unless said otherwise.
import { execFile } from "node:child_process";
import { readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { STANDARD_ASPECTS } from "./standard-aspects.mjs";

// The host under which local assets are addressed over http ("http://asset.localhost/<path>").
export const LOCAL_ASSET_HOST = "asset.localhost";
const ASSET_PREFIX = "asset://localhost/";
export const FFMPEG_FIXED_PATHS = ["/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/Applications/Stremio.app/Contents/MacOS/ffmpeg"];
const FFMPEG_OUTPUT_LIMIT = 4 * 1024 * 1024;
const DEFAULT_COMPOSITION = { width: 1920, height: 1080 };
const MEDIA_TYPES = ["video", "image"];

const finite = (value) => typeof value === "number" && Number.isFinite(value);
const positive = (value) => (finite(value) && value > 0 ? value : null);
const stylesOf = (overlay) => (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {});

export const WARNINGS = {
  noSize: "Source dimensions are missing; pixel coordinates are unavailable.",
  noPoints: "No enabled mask evaluates at this source frame.",
  notFour: "Vision screen tracking and screen replacement require exactly four corners.",
  broad: "Mask covers more than 55% of the source and is probably broader than the display content.",
  fullFrame: "Mask spans almost the full source frame; inspect the raw frame before applying it.",
  viewport: "Viewport placement covers the scene. Use editor_configure_screen_replacement for model-screen content.",
};

// `value` as a whole number of at least 0, else an error naming the argument.
export function wholeArg(value, name) {
  if (!Number.isSafeInteger(value) || value < 0) throw new Error(`${name} must be an integer >= 0`);
  return value;
}

// The local file an address names: asset address, local asset host over http(s), file address or
// absolute path. Null for anything else and for addresses that do not percent-decode.
function addressToPath(text) {
  try {
    if (text.startsWith(ASSET_PREFIX)) {
      const path = decodeURIComponent(text.slice(ASSET_PREFIX.length));
      return path.startsWith("/") ? path : `/${path}`;
    }
    if (text.startsWith("/")) return decodeURIComponent(text);
    let url;
    try {
      url = new URL(text);
    } catch {
      return null;
    }
    if ((url.protocol === "http:" || url.protocol === "https:") && url.hostname === LOCAL_ASSET_HOST) return decodeURIComponent(url.pathname);
    if (url.protocol === "file:") return decodeURIComponent(url.pathname);
    return null;
  } catch {
    return null;
  }
}

// The local file an overlay plays: its `src`, else its `content`; null when neither names one.
export function localMediaPath(overlay) {
  for (const value of [overlay?.src, overlay?.content]) {
    if (typeof value !== "string" || value.trim() === "") continue;
    const path = addressToPath(value.trim());
    if (path !== null) return path;
  }
  return null;
}

// The source frame the overlay shows at the editor's playhead (`project.currentFrame`).
export function sourceFrameAtPlayhead(overlay, project) {
  const segments = Array.isArray(overlay.segments) ? overlay.segments : [];
  if (segments.length === 0) return 0;
  const from = finite(overlay.from) ? overlay.from : 0;
  const playhead = finite(project?.currentFrame) ? project.currentFrame : from;
  const lastOffset = finite(overlay.durationInFrames) ? Math.max(0, overlay.durationInFrames - 1) : Infinity;
  let output = Math.floor(Math.max(0, Math.min(lastOffset, playhead - from)));
  const base = Math.max(0.001, finite(overlay.speed) && overlay.speed !== 0 ? overlay.speed : 1);
  let start = 0;
  let end = 0;
  for (const segment of segments) {
    start = finite(segment?.startFrame) ? segment.startFrame : 0;
    end = Math.max(start, finite(segment?.endFrame) ? segment.endFrame : start);
    const own = finite(segment?.speed) && segment.speed !== 0 ? segment.speed : 1;
    const speed = base * Math.max(0.001, own);
    const inputLength = end - start;
    const outputLength = Math.max(1, Math.round(inputLength / speed));
    if (output < outputLength) {
      return Math.max(0, start + Math.min(Math.max(0, inputLength - 1), Math.max(0, Math.round(output * speed))));
    }
    output -= outputLength;
  }
  return Math.max(0, Math.round(Math.max(start, end - 1)));
}

// The mask's polygon at `frame`, or null when the mask is missing, disabled or without keyframes.
export function maskPointsAt(mask, frame) {
  if (!mask || typeof mask !== "object" || mask.enabled !== true) return null;
  const keys = Array.isArray(mask.keyframes) ? [...mask.keyframes].sort((a, b) => a.sourceFrame - b.sourceFrame) : [];
  if (keys.length === 0) return null;
  const last = keys[keys.length - 1];
  if (frame <= keys[0].sourceFrame) return keys[0].points;
  if (frame >= last.sourceFrame) return last.points;
  const i = keys.findIndex((k) => k.sourceFrame >= frame);
  const next = keys[i];
  const previous = keys[i - 1];
  if (next.sourceFrame === frame) return next.points;
  if (mask.interpolation === "hold" || previous.points.length !== next.points.length) return previous.points;
  const t = (frame - previous.sourceFrame) / (next.sourceFrame - previous.sourceFrame);
  return previous.points.map((p, j) => ({ x: p.x + (next.points[j].x - p.x) * t, y: p.y + (next.points[j].y - p.y) * t }));
}

// The polygon's area (shoelace formula), in the square of the points' unit.
export function polygonArea(points) {
  let twice = 0;
  for (let i = 0; i < points.length; i++) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    twice += a.x * b.y - b.x * a.y;
  }
  return Math.abs(twice) / 2;
}

// The points' bounding box, clipped to the source frame.
export function pointBounds(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const nx = Math.max(0, Math.min(...xs));
  const ny = Math.max(0, Math.min(...ys));
  return { nx, ny, nw: Math.min(1, Math.max(...xs)) - nx, nh: Math.min(1, Math.max(...ys)) - ny };
}

// The mask context of a video or image overlay at `sourceFrame` (the playhead's source frame when
// undefined), with `project` the editor's "project-info" answer.
export function maskContext(overlay, project, sourceFrame) {
  if (!overlay || typeof overlay !== "object" || !MEDIA_TYPES.includes(overlay.type)) {
    throw new Error(`overlay ${overlay?.id ?? "?"} is not video/image media`);
  }
  const frame = sourceFrame ?? sourceFrameAtPlayhead(overlay, project);
  const styles = stylesOf(overlay);
  const width = positive(styles.importedSourceWidth);
  const height = positive(styles.importedSourceHeight);
  const placement = overlay.mockup3DPlacement ?? "screen";
  const mask = overlay.mask ?? null;
  const points = maskPointsAt(mask, frame);
  const evaluated = Array.isArray(points) && points.length > 0 ? points : null;
  const bounds = evaluated ? pointBounds(evaluated) : null;
  const area = evaluated ? polygonArea(evaluated) : null;
  const warnings = [];
  if (width === null || height === null) warnings.push(WARNINGS.noSize);
  if (!evaluated) warnings.push(WARNINGS.noPoints);
  else {
    if (evaluated.length !== 4) warnings.push(WARNINGS.notFour);
    if (area > 0.55) warnings.push(WARNINGS.broad);
    if (bounds.nw > 0.92 && bounds.nh > 0.65) warnings.push(WARNINGS.fullFrame);
  }
  if (placement === "viewport") warnings.push(WARNINGS.viewport);
  return {
    id: overlay.id,
    type: overlay.type,
    sourceFrame: frame,
    sourceFps: positive(project?.fps),
    sourceWidth: width,
    sourceHeight: height,
    mediaPath: localMediaPath(overlay),
    overlayTiming: {
      from: overlay.from ?? null,
      durationInFrames: overlay.durationInFrames ?? null,
      segments: Array.isArray(overlay.segments) ? overlay.segments : [],
      speed: overlay.speed ?? 1,
    },
    placement,
    mask,
    evaluatedPoints: evaluated,
    pixelPoints: evaluated && width !== null && height !== null ? evaluated.map((p) => ({ x: p.x * width, y: p.y * height })) : null,
    bounds,
    normalizedArea: area,
    trackableQuad: evaluated && evaluated.length === 4 ? evaluated : null,
    warnings,
  };
}

// Four display corners as source-normalised points ordered top-left, top-right, bottom-right,
// bottom-left. `size` ({width, height}) divides "pixels" points.
export function orderedQuad(points, unit, size) {
  if (!Array.isArray(points) || points.length !== 4) throw new Error("points must contain exactly four display corners");
  const normalized = points.map((p, i) => {
    if (!p || typeof p !== "object" || !finite(p.x) || !finite(p.y)) throw new Error(`points[${i}] must contain finite x/y`);
    const q = unit === "pixels" ? { x: p.x / size.width, y: p.y / size.height } : { x: p.x, y: p.y };
    if (q.x < 0 || q.x > 1 || q.y < 0 || q.y > 1) throw new Error(`points[${i}] is outside the source frame`);
    return q;
  });
  const cx = normalized.reduce((s, p) => s + p.x, 0) / 4;
  const cy = normalized.reduce((s, p) => s + p.y, 0) / 4;
  const byAngle = normalized
    .map((p) => ({ p, angle: Math.atan2(p.y - cy, p.x - cx) }))
    .sort((a, b) => a.angle - b.angle)
    .map((e) => e.p);
  let first = 0;
  byAngle.forEach((p, i) => {
    if (p.x + p.y < byAngle[first].x + byAngle[first].y) first = i;
  });
  const ordered = [...byAngle.slice(first), ...byAngle.slice(0, first)];
  const area = polygonArea(ordered);
  if (area < 0.0001) throw new Error("display quad has zero or negligible area");
  if (area > 0.75) throw new Error("screen quad covers more than 75% of the source; capture the raw frame and trace only the display content");
  return ordered;
}

// The composition size of an aspect ratio setting, in pixels.
export function compositionSize(aspectRatio) {
  const standard = STANDARD_ASPECTS.find((a) => a.aspectRatio === aspectRatio);
  return standard ? { width: standard.width, height: standard.height } : { ...DEFAULT_COMPOSITION };
}

function isFile(path) {
  return stat(path).then((info) => info.isFile(), () => false);
}

function run(tool, args, env) {
  return new Promise((resolve, reject) => {
    const child = execFile(tool, args, { env, maxBuffer: FFMPEG_OUTPUT_LIMIT }, (error, stdout, stderr) => {
      if (error) reject(Object.assign(error, { stderr: String(stderr).trim() }));
      else resolve();
    });
    child.stdin?.end();
  });
}

// The video tool: FRAMEWELL_FFMPEG, "ffmpeg" on the search path, then the fixed install paths.
export async function findVideoTool(env = process.env, fixedPaths = FFMPEG_FIXED_PATHS) {
  const configured = (env.FRAMEWELL_FFMPEG ?? "").trim();
  if (configured !== "" && (await isFile(configured))) return configured;
  if (await run("ffmpeg", ["-version"], env).then(() => true, () => false)) return "ffmpeg";
  for (const path of fixedPaths) if (await isFile(path)) return path;
  throw new Error("ffmpeg is required to capture raw media frames; set FRAMEWELL_FFMPEG to its absolute path");
}

// One frame of `mediaPath` at `seconds` as PNG bytes, through a temporary file that is removed.
async function readSourceFrame(tool, mediaPath, seconds, output, env) {
  try {
    try {
      await run(tool, ["-hide_banner", "-loglevel", "error", "-y", "-ss", seconds, "-i", mediaPath, "-frames:v", "1", output], env);
    } catch (error) {
      throw new Error(`ffmpeg could not read a frame of ${mediaPath} at ${seconds} s: ${error.stderr || error.message}`);
    }
    try {
      return await readFile(output);
    } catch {
      throw new Error(`ffmpeg wrote no frame of ${mediaPath} at ${seconds} s`);
    }
  } finally {
    await rm(output, { force: true }).catch(() => {});
  }
}

async function overlayOf(ctx, id) {
  const answer = await ctx.client.bridgeCall("get-overlay", { id });
  return answer?.overlay ?? null;
}

const optionalFrame = (args) => (args.sourceFrame === undefined ? undefined : wholeArg(args.sourceFrame, "sourceFrame"));

function requireVideo(overlay, id) {
  if (overlay?.type !== "video") throw new Error(`overlay ${id} is not a video`);
}

// `editor_get_media_mask_context`.
export async function getMediaMaskContext(args, ctx) {
  const id = wholeArg(args.id, "id");
  const sourceFrame = optionalFrame(args);
  const overlay = await overlayOf(ctx, id);
  const project = await ctx.client.bridgeCall("project-info", {});
  return maskContext(overlay, project, sourceFrame);
}

// `editor_capture_media_source_frame`: the untouched source frame as an image item.
export async function captureMediaSourceFrame(args, ctx) {
  const id = wholeArg(args.id, "id");
  const sourceFrame = optionalFrame(args);
  const overlay = await overlayOf(ctx, id);
  requireVideo(overlay, id);
  const project = await ctx.client.bridgeCall("project-info", {});
  const context = maskContext(overlay, project, sourceFrame);
  if (context.mediaPath === null) throw new Error(`overlay ${id} has no resolvable local media path`);
  if (!(await isFile(context.mediaPath))) throw new Error(`media path is not a file: ${context.mediaPath}`);
  const env = ctx.env ?? process.env;
  const tool = await findVideoTool(env);
  const output = join(tmpdir(), `framewell-media-source-${process.pid}-${Date.now()}-${ctx.nextImageSeq()}.png`);
  const seconds = (context.sourceFrame / Math.max(1, positive(project?.fps) ?? 60)).toFixed(6);
  const png = await readSourceFrame(tool, context.mediaPath, seconds, output, env);
  const summary = args.showMask === true ? context : {
    id: context.id, sourceFrame: context.sourceFrame, sourceWidth: context.sourceWidth, sourceHeight: context.sourceHeight, mediaPath: context.mediaPath,
  };
  return {
    content: [
      { type: "text", text: JSON.stringify(summary, null, 2) },
      { type: "image", data: png.toString("base64"), mimeType: "image/png" },
    ],
  };
}

// `editor_configure_screen_replacement`: the quad becomes the overlay's mask, and the overlay fills
// the composition on the 3D screen showing only the quad's bounds.
export async function configureScreenReplacement(args, ctx) {
  const id = wholeArg(args.id, "id");
  const sourceFrame = wholeArg(args.sourceFrame, "sourceFrame");
  const unit = args.coordinateUnit ?? "normalized";
  if (unit !== "normalized" && unit !== "pixels") throw new Error("coordinateUnit must be normalized or pixels");
  const interpolation = args.interpolation ?? "linear";
  if (interpolation !== "linear" && interpolation !== "hold") throw new Error("interpolation must be linear or hold");
  const overlay = await overlayOf(ctx, id);
  requireVideo(overlay, id);
  const styles = stylesOf(overlay);
  const size = { width: positive(styles.importedSourceWidth), height: positive(styles.importedSourceHeight) };
  if (unit === "pixels" && (size.width === null || size.height === null)) {
    throw new Error("pixel points require importedSourceWidth/importedSourceHeight on the overlay");
  }
  const orderedPoints = orderedQuad(args.points, unit, size);
  const sourceArea = pointBounds(orderedPoints);
  await ctx.client.bridgeCall("set-media-mask", {
    id,
    mask: {
      version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: true, interpolation,
      keyframes: [{ sourceFrame, points: orderedPoints }],
    },
  });
  const project = await ctx.client.bridgeCall("project-info", {});
  const composition = compositionSize(project?.aspectRatio);
  const restore = styles._maskFitRestore && typeof styles._maskFitRestore === "object" ? styles._maskFitRestore
    : { hadObjectFit: Object.hasOwn(styles, "objectFit"), objectFit: styles.objectFit, mockup3DPlacement: overlay.mockup3DPlacement };
  await ctx.client.bridgeCall("patch-overlay", {
    id,
    patch: {
      left: 0, top: 0, width: composition.width, height: composition.height, rotation: 0, mockup3DPlacement: "screen",
      styles: {
        _sourceArea: sourceArea, _maskFitDynamic: true, _screenReplacement: true, _maskFitRestore: restore,
        objectFit: "fill", objectPosition: "50% 50%", volume: 0,
      },
    },
  });
  const configured = await overlayOf(ctx, id);
  return { configured: true, id, sourceFrame, orderedPoints, sourceArea, context: maskContext(configured, project, sourceFrame) };
}
