// The Background panel's wallpaper grid: the catalogue's wallpapers for this platform as thumbnails,
// then the tile that sets a custom image (as a data URL).
import { useRef, type ChangeEvent } from "react";
import { thumbnailPath, wallpaperList } from "../../catalogue/wallpapers";

/** The CSS background value of a wallpaper path. */
export const wallpaperValue = (path: string) => `url(${path})`;

/** Reads an image file as a data URL. */
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("could not read the file"));
    reader.readAsDataURL(file);
  });
}

export function WallpaperGrid({ value, onChange }: { value: string; onChange: (background: string) => void }) {
  const list = wallpaperList();
  const input = useRef<HTMLInputElement>(null);
  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      onChange(wallpaperValue(await readAsDataUrl(file)));
    } catch (error) {
      console.warn("[background] custom wallpaper not read:", error instanceof Error ? error.message : String(error));
    }
  };
  return (
    <div data-wallpaper-preset-count={list.length} style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 4, margin: "6px 0" }}>
      {list.map((w) => (
        <button
          key={w.path} type="button" title={w.name} aria-label={w.name} aria-pressed={value === wallpaperValue(w.path)}
          onClick={() => onChange(wallpaperValue(w.path))}
          style={{ padding: 0, aspectRatio: "16 / 10", border: value === wallpaperValue(w.path) ? "2px solid #3b82f6" : "1px solid #333", borderRadius: 4, overflow: "hidden", background: "#222" }}
        >
          <img src={thumbnailPath(w.path)} alt="" loading="lazy" style={{ width: "100%", height: "100%", objectFit: "cover", display: "block" }} />
        </button>
      ))}
      <button type="button" title="Add custom wallpaper" aria-label="Add custom wallpaper" onClick={() => input.current?.click()}
        style={{ aspectRatio: "16 / 10", border: "1px dashed #555", borderRadius: 4, background: "transparent", color: "#aaa", fontSize: 18 }}>
        +
      </button>
      <input ref={input} type="file" accept="image/*" hidden onChange={(e) => void onFile(e)} />
    </div>
  );
}
