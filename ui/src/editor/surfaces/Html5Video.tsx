// The video overlay component: maps the composition frame through the clip's segments and draws
// it with the surface the page's renderer preference and globals choose, falling back from a GPU
// surface that cannot run to the browser's element.
import { useState, type CSSProperties } from "react";
import { useRendererPreference } from "../../app/rendererPreference";
import { mapClipFrame } from "../timeline/segmentMapping";
import { chooseSurface, pageSurfaceContext } from "./surfaceChoice";
import { NativeVideoSurface } from "./NativeVideoSurface";
import { PixiVideoSurface } from "./PixiVideoSurface";
import { WebGpuVideoSurface } from "./WebGpuVideoSurface";
import type { SourceArea } from "./surfaceMath";
import { installSeekerWatch } from "../playback/seekerWatch";

export interface Html5VideoProps {
  src: string;
  audioSrc?: string;
  /** Composition frame and the frame counted from the clip's start. */
  frame: number;
  timelineFrame: number;
  fps: number;
  playbackRate?: number;
  trimBefore?: number;
  volume?: number;
  segments?: unknown;
  sourceArea: SourceArea | null;
  slotWidth: number;
  slotHeight: number;
  objectFit?: string;
  preferNativeInRender?: boolean;
  playing?: boolean;
  /** The clip's length in composition frames (prefetch stays inside it). */
  clipFrames?: number;
  style?: CSSProperties;
  className?: string;
  /** The file cannot be shown: the overlay hides. */
  onMissing?(reason: string): void;
}

export function Html5Video(props: Html5VideoProps) {
  installSeekerWatch();
  const useWebGpuRenderer = useRendererPreference((s) => s.useWebGpuRenderer);
  const [pixiUnavailable, setPixiUnavailable] = useState(false);
  const [webGpuUnavailable, setWebGpuUnavailable] = useState(false);
  const [missing, setMissing] = useState<string | null>(null);
  // After a WebGPU failure this overlay goes on with Pixi although the page's preference is now off.
  const kind = chooseSurface({
    ...pageSurfaceContext(useWebGpuRenderer || webGpuUnavailable, props.preferNativeInRender), pixiUnavailable, webGpuUnavailable,
  });
  if (missing !== null) return null;
  const mapped = mapClipFrame({ frame: props.timelineFrame, fps: props.fps, rate: props.playbackRate, trimBefore: props.trimBefore, segments: props.segments });
  const surface = {
    src: props.src, audioSrc: props.audioSrc, compositionFrame: props.frame, timelineFrame: props.timelineFrame,
    sourceFrame: mapped.sourceFrame, sourceTime: mapped.sourceTime, fps: props.fps, rate: props.playbackRate ?? 1,
    segmentIndex: mapped.segmentIndex, segmentSpeed: mapped.segmentSpeed,
    neighbour: (offset: number) => {
      const frame = props.timelineFrame + offset;
      if (frame < 0 || (props.clipFrames !== undefined && frame >= props.clipFrames)) return null;
      return mapClipFrame({ frame, fps: props.fps, rate: props.playbackRate, trimBefore: props.trimBefore, segments: props.segments }).sourceFrame;
    },
    playing: props.playing ?? false, slotWidth: props.slotWidth, slotHeight: props.slotHeight,
    objectFit: props.objectFit, sourceArea: props.sourceArea, volume: props.volume ?? 1, style: props.style, className: props.className,
    onMissing: (reason: string) => {
      setMissing(reason);
      props.onMissing?.(reason);
    },
  };
  if (kind === "native") return <NativeVideoSurface key="native" {...surface} />;
  if (kind === "webgpu") {
    const switchOff = () => {
      setWebGpuUnavailable(true);
      useRendererPreference.getState().setUseWebGpuRendererTransient(false);
    };
    return <WebGpuVideoSurface key="webgpu" {...surface} onUnavailable={switchOff} />;
  }
  if (kind === "canvas") return <PixiVideoSurface key="canvas" {...surface} painter="2d" onUnavailable={() => setPixiUnavailable(true)} />;
  return <PixiVideoSurface key="pixi" {...surface} onUnavailable={() => setPixiUnavailable(true)} />;
}
