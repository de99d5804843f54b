// The browser's own video element as a surface: seeked to the frame's time, presented once the
// element shows that time. Used when the renderer preference is off and as the last fallback.
import { useEffect, useLayoutEffect, useRef } from "react";
import { frameEpsilon } from "../playback/frameSeeker";
import { nativeNeedsSeek, nativePresented } from "./nativeVideoRules";
import { PendingLabels } from "../pendingRender";
import { forgetInstance, newVideoInstanceId, writePresentationMarks } from "./presentationMarks";
import { effectiveRate } from "../timeline/segmentMapping";
import { sampleKey, sourceAreaTransform } from "./surfaceMath";
import type { SurfaceProps } from "./videoSurfaceProps";
import { editorResources } from "../document/resourceShutdown";

const EMPTIED_WAIT_MS = 250;

/** Pauses the element, clears its source and waits for "emptied" (at most 250 ms). */
export function releaseVideoElement(video: HTMLMediaElement): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      video.removeEventListener("emptied", done);
      resolve();
    };
    const timer = setTimeout(done, EMPTIED_WAIT_MS);
    video.addEventListener("emptied", done);
    video.pause();
    video.removeAttribute("src");
    video.load();
  });
}

export function NativeVideoSurface(props: SurfaceProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const instance = useRef(newVideoInstanceId("native"));
  const pending = useRef(new PendingLabels());
  const last = useRef<{ frame: number | null; reseekFrames: number }>({ frame: null, reseekFrames: 0 });
  const latest = useRef(props);
  latest.current = props;

  const target = props.sourceTime + frameEpsilon(props.fps);

  const present = () => {
    const video = ref.current;
    const p = latest.current;
    if (!video) return;
    const goal = p.sourceTime + frameEpsilon(p.fps);
    if (!nativePresented(video.seeking, video.currentTime, goal, p.fps)) return;
    writePresentationMarks(video, {
      instance: instance.current, src: p.src, timelineFrame: p.timelineFrame, compositionFrame: p.compositionFrame,
      sourceFrame: p.sourceFrame, sampleKey: sampleKey(p.sourceFrame, p.fps, 0, p.rate), backend: "native-video",
      path: "html5-video", sourceWidth: video.videoWidth, sourceHeight: video.videoHeight,
    }, true);
    pending.current.release(`video-seek:${instance.current}`);
  };

  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    const labels = pending.current;
    const id = instance.current;
    labels.hold(`video-meta:${id}`);
    const onMeta = () => labels.release(`video-meta:${id}`);
    const onError = () => {
      const code = video.error?.code ?? 0;
      console.warn(`[Html5Video] cannot load ${latest.current.src}: media error ${code}`);
      labels.releaseAll();
      latest.current.onMissing(`media error ${code}`);
    };
    video.addEventListener("loadedmetadata", onMeta);
    video.addEventListener("seeked", present);
    video.addEventListener("error", onError);
    video.src = props.src;
    const unregister = editorResources.register(() => releaseVideoElement(video));
    return () => {
      unregister();
      video.removeEventListener("loadedmetadata", onMeta);
      video.removeEventListener("seeked", present);
      video.removeEventListener("error", onError);
      labels.releaseAll();
      forgetInstance(id);
      void releaseVideoElement(video);
    };
  }, [props.src]);

  useLayoutEffect(() => {
    const video = ref.current;
    if (!video) return;
    const state = last.current;
    const seek = nativeNeedsSeek({
      playing: props.playing, previousFrame: state.frame, frame: props.compositionFrame, target,
      mediaTime: video.currentTime, fps: props.fps, rate: props.rate, framesSinceReseek: state.reseekFrames,
    });
    state.frame = props.compositionFrame;
    state.reseekFrames++;
    if (seek) {
      state.reseekFrames = 0;
      pending.current.hold(`video-seek:${instance.current}`);
      if (video.readyState === 0) {
        video.addEventListener("loadedmetadata", () => (video.currentTime = latest.current.sourceTime + frameEpsilon(latest.current.fps)), { once: true });
      } else {
        video.currentTime = target;
      }
    } else {
      present();
    }
  }, [props.compositionFrame, target, props.playing]);

  // While the preview plays, the element plays at the effective rate with its sound; paused, it is
  // silent and only seeked.
  useLayoutEffect(() => {
    const video = ref.current;
    if (!video) return;
    video.muted = !props.playing || props.volume === 0;
    video.volume = Math.max(0, Math.min(1, props.volume));
    if (props.playing) {
      const rate = effectiveRate(props.rate, 1, props.segmentSpeed);
      if (video.playbackRate !== rate) video.playbackRate = rate;
      if (video.paused) video.play().catch((error) => console.warn(`[Html5Video] ${latest.current.src} did not play:`, error));
    } else if (!video.paused) {
      video.pause();
    }
  }, [props.playing, props.rate, props.segmentSpeed, props.volume]);

  const area = props.sourceArea;
  return (
    <video
      ref={ref}
      muted
      playsInline
      preload="auto"
      data-framewell-video-instance={instance.current}
      className={props.className}
      style={{
        width: "100%", height: "100%", display: "block",
        objectFit: (area ? "fill" : props.objectFit ?? "cover") as never,
        transform: area ? sourceAreaTransform(area) : undefined,
        ...props.style,
      }}
    />
  );
}
