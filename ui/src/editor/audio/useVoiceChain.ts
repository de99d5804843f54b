// Routes a sound overlay's audio element through the live voice chain once its styles ask for any
// processing; the element then plays through the page's shared audio context. Main thread.
import { useEffect, useRef, type RefObject } from "react";
import { hasAudioEffects } from "../../export/audioMix";
import { registerLiveChain } from "./liveVoiceChains";
import { buildVoiceChain, type VoiceChain } from "./voiceChain";
import { voiceSettingsOf } from "./voicePresets";

let shared: AudioContext | null = null;

function audioContext(): AudioContext | null {
  if (shared) return shared;
  const Context = typeof window !== "undefined" ? window.AudioContext : undefined;
  if (!Context) return null;
  shared = new Context();
  return shared;
}

/** An element keeps its source node for life: the browser allows one per element. */
const sources = new WeakMap<HTMLMediaElement, MediaElementAudioSourceNode>();

export function useVoiceChain(element: RefObject<HTMLAudioElement | null>, id: number, styles: unknown, playing: boolean): void {
  const settings = voiceSettingsOf(styles);
  const wanted = hasAudioEffects(settings as unknown as Record<string, unknown>);
  const chain = useRef<VoiceChain | null>(null);
  const key = JSON.stringify(settings);

  useEffect(() => {
    const audio = element.current;
    if (!audio || (!wanted && !sources.has(audio))) return;
    const context = audioContext();
    if (!context) return;
    let source = sources.get(audio);
    if (!source) {
      try {
        source = context.createMediaElementSource(audio);
      } catch (error) {
        console.warn("Voice chain unavailable:", error);
        return;
      }
      sources.set(audio, source);
    }
    const built = buildVoiceChain(context, settings);
    source.disconnect();
    source.connect(built.input);
    built.output.connect(context.destination);
    chain.current = built;
    const unregister = registerLiveChain(id, built);
    return () => {
      unregister();
      built.dispose();
      chain.current = null;
      source?.disconnect();
      // Without a chain an element on the page still plays through the context; one that left
      // the page (its clip unmounted) must not sound on unprocessed while it winds down.
      if (audio.isConnected) source?.connect(context.destination);
    };
  }, [element, id, wanted]);

  useEffect(() => chain.current?.update(settings), [key]);
  useEffect(() => {
    if (playing && shared?.state === "suspended") void shared.resume().catch(() => {});
  }, [playing]);
}
