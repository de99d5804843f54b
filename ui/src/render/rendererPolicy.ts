// The renderer policy: "native-retry" ("Original Safe") is the only renderer.

export const DEFAULT_RENDERER = "native-retry";
export type RendererCaller = "Browser render" | "Render window";

/** The renderer to use; throws the refusal for another renderer or WebCodecs canvas mode. */
export function acceptRenderer(caller: RendererCaller, renderer: string | undefined | null, webcodecsCanvas: boolean): string {
  const name = renderer ?? DEFAULT_RENDERER;
  if (name !== DEFAULT_RENDERER) throw new Error(`${caller} rejected renderer ${JSON.stringify(name)}: only Original Safe (native-retry) is enabled`);
  if (webcodecsCanvas) throw new Error(`${caller} rejected WebCodecs canvas mode: only Original Safe (native-retry) is enabled`);
  return name;
}
