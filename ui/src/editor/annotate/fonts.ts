// The font list of annotations and media text: the name shown and the CSS font-family stored.

export interface AnnotationFont {
  label: string;
  family: string;
}

export const ANNOTATION_FONTS: readonly AnnotationFont[] = [
  { label: "Montserrat", family: "Montserrat, sans-serif" },
  { label: "Inter", family: "Inter, sans-serif" },
  { label: "Sans Serif", family: "sans-serif" },
  { label: "Serif", family: "serif" },
  { label: "Monospace", family: "monospace" },
  { label: "Arial Rounded", family: "'Arial Rounded MT Bold', sans-serif" },
  { label: "Arial", family: "Arial, sans-serif" },
  { label: "Georgia", family: "Georgia, serif" },
  { label: "Times New Roman", family: "'Times New Roman', serif" },
  { label: "Courier New", family: "'Courier New', monospace" },
  { label: "Verdana", family: "Verdana, sans-serif" },
  { label: "Trebuchet MS", family: "'Trebuchet MS', sans-serif" },
  { label: "Impact", family: "Impact, sans-serif" },
  { label: "Comic Sans MS", family: "'Comic Sans MS', cursive" },
];

/** The first family of a CSS font-family list, unquoted and lower-case. */
function firstFamily(family: string): string {
  return (family.split(",")[0] ?? "").trim().replace(/^['"]|['"]$/g, "").toLowerCase();
}

/** The list entry a stored font-family belongs to (by its first family); null for any other font. */
export function fontEntry(family: unknown): AnnotationFont | null {
  if (typeof family !== "string" || family.trim() === "") return null;
  const first = firstFamily(family);
  return ANNOTATION_FONTS.find((f) => firstFamily(f.family) === first) ?? null;
}
