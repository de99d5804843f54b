// The voice chains sounding in the preview, by sound overlay id, so the Audio panel can read
// their meters. Main thread only.
import type { VoiceChain } from "./voiceChain";

const chains = new Map<number, VoiceChain>();

export function registerLiveChain(id: number, chain: VoiceChain): () => void {
  chains.set(id, chain);
  return () => {
    if (chains.get(id) === chain) chains.delete(id);
  };
}

export function liveChain(id: number): VoiceChain | null {
  return chains.get(id) ?? null;
}
