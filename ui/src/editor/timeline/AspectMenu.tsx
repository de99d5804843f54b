// The timeline toolbar's aspect menu ("Aspect Ratio"): the presets, "Original" at the media's size and
// "Custom" with width and height fields (Enter applies).
import { useState, type CSSProperties, type KeyboardEvent } from "react";
import { ASPECT_MENU, customDimensions, type AspectSetting } from "../composition/aspect";
import type { Size } from "../firstTimeline";

const item = (on: boolean): CSSProperties => ({
  display: "flex", justifyContent: "space-between", gap: 12, width: "100%", background: on ? "#1e3a8a" : "transparent", color: "#eee",
  border: "none", padding: "4px 8px", fontSize: 12, textAlign: "left",
});

export function AspectMenu({ aspect, custom, media, choose }: {
  aspect: AspectSetting; custom: Size | null; media: Size | null; choose: (aspect: AspectSetting, custom: Size | null) => void;
}) {
  const [open, setOpen] = useState(false);
  const [width, setWidth] = useState(String(custom?.width ?? ""));
  const [height, setHeight] = useState(String(custom?.height ?? ""));
  const pick = (key: AspectSetting) => {
    setOpen(false);
    choose(key, null);
  };
  const applyCustom = (e: KeyboardEvent) => {
    if (e.key !== "Enter") return;
    const size = customDimensions(width, height);
    setWidth(String(size.width));
    setHeight(String(size.height));
    setOpen(false);
    choose("custom", size);
  };
  const shown = ASPECT_MENU.find((e) => e.key === aspect)?.label ?? aspect;
  return (
    <div style={{ position: "relative" }}>
      <button type="button" aria-label="Aspect Ratio" title="Aspect Ratio" aria-expanded={open} data-framewell-control="header.aspect" data-framewell-overview-control="header.aspect-ratio" onClick={() => setOpen(!open)}>
        {shown}
      </button>
      {open && (
        <div role="menu" aria-label="Aspect Ratio" style={{ position: "absolute", right: 0, top: "100%", zIndex: 20, background: "#222", border: "1px solid #444", borderRadius: 6, minWidth: 200, padding: 4 }}>
          <div style={{ fontSize: 11, color: "#999", padding: "2px 8px" }}>Aspect Ratio</div>
          {ASPECT_MENU.map((entry) => entry.key === "custom" ? (
            <div key={entry.key} style={{ padding: "4px 8px", fontSize: 12 }}>
              <div style={{ display: "flex", justifyContent: "space-between" }}><span>{entry.label}</span><span style={{ color: "#999" }}>{entry.description}</span></div>
              <div style={{ display: "flex", gap: 4, marginTop: 4 }}>
                <input aria-label="Custom width" inputMode="numeric" placeholder="1280" value={width} onChange={(e) => setWidth(e.target.value)} onKeyDown={applyCustom} style={{ width: 70 }} />
                <span>×</span>
                <input aria-label="Custom height" inputMode="numeric" placeholder="720" value={height} onChange={(e) => setHeight(e.target.value)} onKeyDown={applyCustom} style={{ width: 70 }} />
              </div>
            </div>
          ) : (
            <button key={entry.key} type="button" role="menuitemradio" aria-checked={aspect === entry.key} style={item(aspect === entry.key)} onClick={() => pick(entry.key)}>
              <span>{entry.label}</span>
              <span style={{ color: "#999" }}>{entry.key === "original" && media ? `${media.width}×${media.height}` : entry.description}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
