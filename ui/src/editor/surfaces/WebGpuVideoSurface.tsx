// A video surface drawn with WebGPU: one render pipeline whose uniform holds the crop, frames from
// a VideoFrameSeeker ("webcodecs" backend) or, when the seeker is not ready in time, a read times
// out or decoding fails, for good from a hidden muted video element ("native-video" backend).
// Reports itself unavailable when the device, the canvas context or the pipeline cannot start, or
// the device is lost.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { VideoSample } from "mediabunny";
import { frameEpsilon, type VideoFrameSeeker } from "../playback/frameSeeker";
import { fromUrl } from "../playback/seekerCreation";
import { openVideoInput } from "./mediaInput";
import { PendingLabels, isRenderWindow } from "../pendingRender";
import { forgetInstance, newVideoInstanceId, writePresentationMarks } from "./presentationMarks";
import { cacheKey, objectFitRect, sampleKey } from "./surfaceMath";
import type { SurfaceProps } from "./videoSurfaceProps";
import { editorResources } from "../document/resourceShutdown";
import { releaseVideoElement } from "./NativeVideoSurface";

const LOG = "[WebGpuVideoSurface]";
/** Seekers that may be starting at once page-wide; beyond that a surface decodes natively. */
const MAX_STARTING_SEEKERS = 4;
const SEEKER_START_LIMIT_MS = 8000;
const SAMPLE_READ_LIMIT_MS = 4000;
let startingSeekers = 0;

const SHADER = `
struct Crop { rect: vec4f, place: vec4f };
@group(0) @binding(0) var<uniform> crop: Crop;
@group(0) @binding(1) var frameSampler: sampler;
@group(0) @binding(2) var frameTexture: texture_2d<f32>;
struct Out { @builtin(position) position: vec4f, @location(0) uv: vec2f };
@vertex fn vs(@builtin(vertex_index) i: u32) -> Out {
  var corners = array<vec2f, 6>(vec2f(0, 0), vec2f(1, 0), vec2f(0, 1), vec2f(0, 1), vec2f(1, 0), vec2f(1, 1));
  let c = corners[i];
  let p = crop.place.xy + c * crop.place.zw;
  var out: Out;
  out.position = vec4f(p.x * 2 - 1, 1 - p.y * 2, 0, 1);
  out.uv = crop.rect.xy + c * crop.rect.zw;
  return out;
}
@fragment fn fs(in: Out) -> @location(0) vec4f { return textureSample(frameTexture, frameSampler, in.uv); }`;

/* The WebGPU objects are used through loose types: the page's TypeScript set has no WebGPU declarations. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Gpu = any;

function withLimit<T>(work: Promise<T>, ms: number, what: string): Promise<T> {
  return Promise.race([work, new Promise<T>((_, reject) => setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms))]);
}

export function WebGpuVideoSurface(props: SurfaceProps & { onUnavailable(): void }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const instance = useRef(newVideoInstanceId("webgpu"));
  const kick = useRef<() => void>(() => {});

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let live = true;
    const labels = new PendingLabels();
    const id = instance.current;
    let device: Gpu = null;
    let context: Gpu = null;
    let pipeline: Gpu = null;
    let uniform: Gpu = null;
    let sampler: Gpu = null;
    let seeker: VideoFrameSeeker<VideoSample> | null = null;
    let video: HTMLVideoElement | null = null;
    let backend: "webcodecs" | "native-video" = "webcodecs";
    let shownKey: string | null = null;
    let busy = false;

    const unavailable = (why: string, error?: unknown) => {
      if (!live) return;
      console.warn(`${LOG} ${why}; falling back to the Pixi surface`, error ?? "");
      live = false;
      // Still owed until torn down, when the Pixi surface taking over owes the frame.
      latest.current.onUnavailable();
    };

    const toNative = (why: string, error?: unknown) => {
      if (backend === "native-video") return;
      console.warn(`${LOG} ${why}; decoding with the video element from now on`, error ?? "");
      backend = "native-video";
      seeker?.destroy();
      seeker = null;
      video = document.createElement("video");
      video.muted = true;
      video.preload = "auto";
      video.src = latest.current.src;
      video.addEventListener("seeked", () => schedule());
      video.addEventListener("loadeddata", () => schedule());
    };

    const drawSource = (source: Gpu, width: number, height: number, key: string) => {
      const p = latest.current;
      const texture = device.createTexture({ size: [width, height], format: "rgba8unorm", usage: 0x04 | 0x02 | 0x10 });
      device.queue.copyExternalImageToTexture({ source }, { texture }, [width, height]);
      const area = p.sourceArea ?? { nx: 0, ny: 0, nw: 1, nh: 1 };
      const fit = objectFitRect(p.sourceArea ? "fill" : p.objectFit ?? "cover", width * area.nw, height * area.nh, p.slotWidth, p.slotHeight);
      const values = new Float32Array([area.nx, area.ny, area.nw, area.nh, fit.x / p.slotWidth, fit.y / p.slotHeight, fit.width / p.slotWidth, fit.height / p.slotHeight]);
      device.queue.writeBuffer(uniform, 0, values);
      const group = device.createBindGroup({
        layout: pipeline.getBindGroupLayout(0),
        entries: [{ binding: 0, resource: { buffer: uniform } }, { binding: 1, resource: sampler }, { binding: 2, resource: texture.createView() }],
      });
      const encoder = device.createCommandEncoder();
      const pass = encoder.beginRenderPass({
        colorAttachments: [{ view: context.getCurrentTexture().createView(), loadOp: "clear", storeOp: "store", clearValue: { r: 0, g: 0, b: 0, a: 0 } }],
      });
      pass.setPipeline(pipeline);
      pass.setBindGroup(0, group);
      pass.draw(6);
      pass.end();
      device.queue.submit([encoder.finish()]);
      texture.destroy();
      shownKey = key;
      writePresentationMarks(canvas, {
        instance: id, src: p.src, timelineFrame: p.timelineFrame, compositionFrame: p.compositionFrame, sourceFrame: p.sourceFrame,
        sampleKey: sampleKey(p.sourceFrame, p.fps, 0, 1), backend, path: "webgpu", sourceWidth: width, sourceHeight: height,
      }, false);
      labels.release(`webgpu-frame:${key}`);
    };

    const step = async () => {
      if (!live || !device || busy) return;
      const p = latest.current;
      const key = cacheKey(sampleKey(p.sourceFrame, p.fps, 0, 1), p.sourceArea);
      if (shownKey === key) return;
      labels.hold(`webgpu-frame:${key}`);
      busy = true;
      try {
        if (backend === "webcodecs" && seeker) {
          try {
            const sample = await withLimit(seeker.getSampleAtFrame(p.sourceFrame, p.fps, 0, 1, { maxForwardWalkSeconds: isRenderWindow() ? undefined : 2 }), SAMPLE_READ_LIMIT_MS, "sample read");
            if (!live) return;
            if (!sample) {
              labels.release(`webgpu-frame:${key}`);
              return;
            }
            const frame = sample.toVideoFrame();
            try {
              drawSource(frame, sample.codedWidth, sample.codedHeight, key);
            } finally {
              frame.close();
            }
          } catch (error) {
            toNative("sample read or decode failed", error);
          }
        }
        if (backend === "native-video" && video) {
          const target = p.sourceTime + frameEpsilon(p.fps);
          if (video.readyState >= 2 && !video.seeking && Math.abs(video.currentTime - target) <= Math.max(0.008, 0.75 / p.fps)) {
            drawSource(video, video.videoWidth, video.videoHeight, key);
          } else if (video.readyState >= 1 && !video.seeking) {
            video.currentTime = target;
          }
        }
      } catch (error) {
        console.warn(`${LOG} frame ${p.sourceFrame} not drawn:`, error);
        labels.release(`webgpu-frame:${key}`);
      } finally {
        busy = false;
      }
      if (live && shownKey !== cacheKey(sampleKey(latest.current.sourceFrame, latest.current.fps, 0, 1), latest.current.sourceArea)) schedule();
    };

    let frameRequest = 0;
    const schedule = () => {
      if (!live) return;
      cancelAnimationFrame(frameRequest);
      frameRequest = requestAnimationFrame(() => void step());
    };
    kick.current = schedule;

    (async () => {
      const gpu = (navigator as { gpu?: Gpu }).gpu;
      try {
        const adapter = await gpu.requestAdapter({ powerPreference: "high-performance" });
        if (!adapter) throw new Error("no WebGPU adapter");
        device = await adapter.requestDevice();
        context = canvas.getContext("webgpu" as never);
        if (!context) throw new Error("no WebGPU canvas context");
        const format = gpu.getPreferredCanvasFormat();
        context.configure({ device, format, alphaMode: "premultiplied" });
        const module = device.createShaderModule({ code: SHADER });
        pipeline = device.createRenderPipeline({
          layout: "auto",
          vertex: { module, entryPoint: "vs" },
          fragment: { module, entryPoint: "fs", targets: [{ format }] },
          primitive: { topology: "triangle-list" },
        });
        uniform = device.createBuffer({ size: 32, usage: 0x40 | 0x08 });
        sampler = device.createSampler({ magFilter: "linear", minFilter: "linear" });
        void device.lost.then((info: Gpu) => unavailable(`device lost (${info?.message ?? "no reason"})`));
      } catch (error) {
        unavailable("could not start", error);
        return;
      }
      if (!live) return;
      if (startingSeekers >= MAX_STARTING_SEEKERS) toNative(`${startingSeekers} seekers already starting`);
      else {
        startingSeekers++;
        try {
          const opened = await withLimit(fromUrl(latest.current.src, openVideoInput), SEEKER_START_LIMIT_MS, "seeker start");
          if (live && backend === "webcodecs") seeker = opened as VideoFrameSeeker<VideoSample>;
          else opened.destroy();
        } catch (error) {
          toNative("seeker not ready", error);
        } finally {
          startingSeekers--;
        }
      }
      schedule();
    })();

    const release = async () => {
      live = false;
      cancelAnimationFrame(frameRequest);
      labels.releaseAll();
      const retiring = seeker?.retire();
      seeker = null;
      if (video) await releaseVideoElement(video);
      uniform?.destroy?.();
      device?.destroy?.();
      canvas.width = 1;
      canvas.height = 1;
      forgetInstance(id);
      await retiring;
    };
    const unregister = editorResources.register(release);
    return () => {
      unregister();
      void release();
    };
  }, [props.src]);

  useLayoutEffect(() => {
    kick.current();
  }, [props.sourceFrame, props.compositionFrame, props.sourceArea, props.slotWidth, props.slotHeight]);

  const scale = isRenderWindow() ? 1 : Math.max(1, window.devicePixelRatio || 1);
  return (
    <canvas
      ref={canvasRef}
      width={Math.max(1, Math.round(props.slotWidth * scale))}
      height={Math.max(1, Math.round(props.slotHeight * scale))}
      data-framewell-video-instance={instance.current}
      data-framewell-video-src={props.src}
      data-framewell-source-area={props.sourceArea ? JSON.stringify(props.sourceArea) : "full"}
      className={props.className}
      style={{ width: "100%", height: "100%", display: "block", ...props.style }}
    />
  );
}
