// The editor's resource shutdown: decoders and GPU surfaces register a release step; closing or
// parking an editor runs every step and waits for them before it acknowledges.

type Release = () => void | Promise<unknown>;

export class ResourceShutdown {
  private readonly releases = new Set<Release>();
  private generation = 0;

  /** Registers a release step; answers the function that unregisters it. */
  register(release: Release): () => void {
    this.releases.add(release);
    return () => this.releases.delete(release);
  }

  /** Grows at every shutdown; work started under an older generation is cancelled. */
  get currentGeneration(): number {
    return this.generation;
  }

  /** Runs every release step once and waits for all of them (failures are logged, not thrown). */
  async shutdown(): Promise<void> {
    this.generation++;
    const steps = [...this.releases];
    this.releases.clear();
    await Promise.all(
      steps.map(async (release) => {
        try {
          await release();
        } catch (error) {
          console.warn("[editor-lifecycle] resource release failed:", error);
        }
      }),
    );
  }
}

export const editorResources = new ResourceShutdown();
