// Opening a frame seeker: from an address, a blob or an opened input, bound to the editor's
// resource shutdown, with every outcome recorded in the page's pool.
import { VideoFrameSeeker, type SeekerInput, type SeekerOptions, type SeekerSample } from "./frameSeeker";
import { pagePool } from "./seekerPool";
import { editorResources, type ResourceShutdown } from "../document/resourceShutdown";

export const CREATION_CANCELLED = "VideoFrameSeeker initialization cancelled by editor resource shutdown";

export interface CreationOptions extends SeekerOptions {
  shutdown?: ResourceShutdown;
}

/** Opens a video; throws the texts of the seeker's failures. */
export type InputOpener = (source: string | Blob) => Promise<SeekerInput>;

/** Wraps an input opened elsewhere; a shutdown during `open` cancels and disposes it. */
export async function fromInput<S extends SeekerSample>(
  open: () => Promise<SeekerInput<S>>,
  options: CreationOptions = {},
): Promise<VideoFrameSeeker<S>> {
  const pool = options.pool ?? pagePool;
  const shutdown = options.shutdown ?? editorResources;
  const generation = shutdown.currentGeneration;
  const startedAt = pool.now();
  const outcome = (o: "ok" | "failed" | "cancelled") => pool.record({ startedAt, ms: pool.now() - startedAt, outcome: o });
  let input: SeekerInput<S>;
  try {
    input = await open();
  } catch (error) {
    outcome(shutdown.currentGeneration !== generation ? "cancelled" : "failed");
    throw shutdown.currentGeneration !== generation ? new Error(CREATION_CANCELLED) : error;
  }
  if (shutdown.currentGeneration !== generation) {
    input.dispose();
    outcome("cancelled");
    throw new Error(CREATION_CANCELLED);
  }
  const seeker = new VideoFrameSeeker(input, options);
  const unregister = shutdown.register(() => seeker.retire());
  void seeker.retired.then(unregister);
  outcome("ok");
  return seeker;
}

/** A "blob:" address is fetched into a blob first; any other address is read with ranged requests. */
export async function fromUrl(url: string, opener: InputOpener, options: CreationOptions = {}): Promise<VideoFrameSeeker> {
  if (url.startsWith("blob:")) {
    return fromInput(async () => {
      const answer = await fetch(url);
      if (!answer.ok) throw new Error(`Failed to fetch blob URL: ${answer.status}`);
      return opener(await answer.blob());
    }, options);
  }
  return fromInput(() => opener(url), options);
}

export function fromBlob(blob: Blob, opener: InputOpener, options: CreationOptions = {}): Promise<VideoFrameSeeker> {
  return fromInput(() => opener(blob), options);
}
