// A sound overlay in the preview: an audio element kept at the sound's time, volume and rate while
// the player plays. Exports mix sounds themselves; render windows draw nothing for them.
import { useEffect, useRef } from "react";
import type { Overlay } from "../document/savedState";
import { soundSync } from "../surfaces/nativeVideoRules";
import { isRenderWindow } from "../pendingRender";
import { soundStartSeconds, soundVolumeAt } from "./soundVolume";
import { resolveSourceAddress } from "../sourceAddress";
import { useVoiceChain } from "./useVoiceChain";

export function SoundLayer({ overlay, frame, fps, playing, baseUrl }: { overlay: Overlay; frame: number; fps: number; playing: boolean; baseUrl?: string }) {
  const element = useRef<HTMLAudioElement>(null);
  const wasPlaying = useRef(false);
  const src = typeof overlay.src === "string" ? overlay.src : "";
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  const speed = typeof overlay.speed === "number" && Number.isFinite(overlay.speed) && overlay.speed > 0 ? overlay.speed : 1;
  const volume = soundVolumeAt({ frame, durationInFrames: overlay.durationInFrames, fps, volume: styles.volume, fadeIn: styles.fadeIn, fadeOut: styles.fadeOut });
  const at = soundStartSeconds(overlay.startFromSound, overlay.syncOffsetMs) + (frame / fps) * speed;
  useVoiceChain(element, overlay.id, styles, playing);
  useEffect(() => {
    if (!src) console.warn("SoundLayerContent: No src provided for sound overlay");
  }, [src]);
  // A clip the playhead left stops at once rather than when the browser gets to it.
  useEffect(() => {
    const audio = element.current;
    return () => audio?.pause();
  }, []);
  useEffect(() => {
    const audio = element.current;
    if (!audio) return;
    const decision = soundSync({ playing, starting: playing && !wasPlaying.current, segmentChanged: false, drift: audio.currentTime - at, fps, volume });
    wasPlaying.current = playing;
    audio.volume = Math.max(0, Math.min(1, volume));
    audio.muted = decision.muted;
    audio.playbackRate = speed;
    if (decision.seek) audio.currentTime = at;
    if (playing && audio.paused) audio.play().catch(() => {});
    if (!playing && !audio.paused) audio.pause();
  });
  if (!src || isRenderWindow()) return null;
  // The voice chain joins between the element and the output; the asset scheme answers CORS.
  return <audio ref={element} data-framewell-sound={overlay.id} crossOrigin="anonymous" src={resolveSourceAddress(src, baseUrl)} preload="auto" />;
}
