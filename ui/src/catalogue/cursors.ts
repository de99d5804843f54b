// The two pointer themes: per cursor kind its picture "/cursors/<theme>/<kind>.svg", hot spot
// (fractions of the picture's width and height), aspect ratio (width/height) and size factor.
import catalogue from "./cursors.json";

export type CursorThemeId = "macos-tahoe" | "macos-classic";

export interface CursorEntry {
  file: string;
  hotspotX: number;
  hotspotY: number;
  aspectRatio: number;
  sizeScale: number;
}

export interface CursorTheme {
  id: CursorThemeId;
  label: string;
  /** Drawn size relative to the "macos-tahoe" theme. */
  scale: number;
  /** CSS filter drawn under the picture. */
  shadow: string;
  entries: Record<string, CursorEntry>;
}

/** The 42 kinds, the same file names in both themes. */
export const CURSOR_KINDS: readonly string[] = catalogue.kinds;

type ListedEntry = { hotspotX?: number; hotspotY?: number; aspectRatio?: number; sizeScale?: number };

export const CURSOR_THEMES: readonly CursorTheme[] = catalogue.themes.map((theme) => {
  const listed = theme.entries as unknown as Record<string, ListedEntry>;
  const entries = Object.fromEntries(
    catalogue.kinds.map((kind) => {
      const e = listed[kind] ?? {};
      return [
        kind,
        {
          file: `${kind}.svg`,
          hotspotX: e.hotspotX ?? 0.5,
          hotspotY: e.hotspotY ?? 0.5,
          aspectRatio: e.aspectRatio ?? 1,
          sizeScale: e.sizeScale ?? 1,
        },
      ];
    }),
  );
  return { id: theme.id as CursorThemeId, label: theme.label, scale: theme.scale, shadow: theme.shadow, entries };
});

/** The theme of an id; unknown ids give "macos-tahoe". */
export function cursorTheme(id: string): CursorTheme {
  return CURSOR_THEMES.find((theme) => theme.id === id) ?? CURSOR_THEMES[0];
}

/** The bundle path of a kind's picture in a theme. */
export function cursorPicture(theme: CursorThemeId, kind: string): string {
  return `/cursors/${theme}/${kind}.svg`;
}
