// Fonts of the text and caption layers: the family a style names, and loading it from the faces
// the page's style sheet declares (the bundle's font files). A family the page has no face for
// fails to load and the layer draws in the default family; a render window holds its frame under
// "Loading font <family>" until the load settles.
import { useEffect, useState } from "react";
import { continueRender, delayRender } from "../pendingRender";

export const DEFAULT_FONT_FAMILY = "Inter";

const TOKENS: Readonly<Record<string, string>> = {
  "font-sans": "Inter",
  "font-serif": "Merriweather",
  "font-mono": "Roboto Mono",
  "font-retro": "VT323",
  "font-league-spartan": "League Spartan",
  "font-bungee-inline": "Bungee Inline",
};

/** The family of a text layer's `styles.fontFamily`: its token's family, "Inter" for other tokens and empty values. */
export function textFontFamily(value: unknown): string {
  if (typeof value !== "string" || value.trim() === "") return DEFAULT_FONT_FAMILY;
  const v = value.trim();
  if (Object.hasOwn(TOKENS, v)) return TOKENS[v];
  if (v.startsWith("font-")) return DEFAULT_FONT_FAMILY;
  return v;
}

/** The first family of a CSS font-family list, quotes removed. */
export function firstFamily(value: string): string {
  return (value.split(",")[0] ?? "").trim().replace(/^["']|["']$/g, "").trim();
}

const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "ui-sans-serif", "ui-serif", "ui-monospace"]);

function pageHasFace(fonts: FontFaceSet, family: string): boolean {
  let found = false;
  fonts.forEach((face) => {
    if (firstFamily(face.family).toLowerCase() === family.toLowerCase()) found = true;
  });
  return found;
}

const loads = new Map<string, Promise<void>>();

/** Loads one face of `family`; rejects when the page has no face for it or its file fails. */
export function loadFont(family: string, weight = "400", style = "normal"): Promise<void> {
  const key = `${family}|${weight}|${style}`;
  const known = loads.get(key);
  if (known) return known;
  const load = (async () => {
    if (GENERIC.has(family.toLowerCase())) return;
    const fonts = typeof document !== "undefined" ? (document as Document & { fonts?: FontFaceSet }).fonts : undefined;
    if (!fonts) return;
    if (!pageHasFace(fonts, family)) throw new Error(`no font face for ${family}`);
    const faces = await fonts.load(`${style} ${weight} 16px "${family}"`);
    if (faces.length === 0) throw new Error(`no font face for ${family} at weight ${weight}`);
  })();
  loads.set(key, load);
  // A failed load is tried again by the next layer that asks.
  load.catch(() => loads.delete(key));
  return load;
}

/**
 * The family to draw with: `family` once loaded, the default family after a failure (logged as
 * "Font loading error:"). The render window's pending render is released either way.
 */
export function useLoadedFont(family: string | null, weight = "400", style = "normal"): { family: string; ready: boolean } {
  const [state, setState] = useState<{ key: string; ok: boolean } | null>(null);
  const key = `${family}|${weight}|${style}`;
  useEffect(() => {
    if (family === null) return;
    let live = true;
    let handle = delayRender(`Loading font ${family}`);
    const release = () => {
      continueRender(handle);
      handle = null;
    };
    loadFont(family, weight, style).then(
      () => {
        if (live) setState({ key, ok: true });
        release();
      },
      (error: unknown) => {
        console.error("Font loading error:", error instanceof Error ? error.message : String(error));
        if (live) setState({ key, ok: false });
        release();
      },
    );
    return () => {
      live = false;
      release();
    };
  }, [family, weight, style, key]);
  if (family === null) return { family: DEFAULT_FONT_FAMILY, ready: true };
  const settled = state !== null && state.key === key;
  return { family: settled && !state.ok ? DEFAULT_FONT_FAMILY : family, ready: settled };
}
