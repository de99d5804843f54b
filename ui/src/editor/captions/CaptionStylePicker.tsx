// The twelve caption styles as a grid of named choices.
import { CAPTION_TEMPLATES } from "../text/captionRecord";
import { button, section } from "./panelStyles";

export function CaptionStylePicker({ value, onPick }: { value: string; onPick: (key: string) => void }) {
  return (
    <div style={section} data-framewell-caption-styles="">
      <span>Caption Style</span>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 4 }}>
        {Object.entries(CAPTION_TEMPLATES).map(([key, t]) => (
          <button key={key} type="button" aria-pressed={value === key} data-framewell-caption-style={key} title={t.description}
            style={{ ...button, ...(value === key ? { background: "#3b82f6" } : {}) }} onClick={() => onPick(key)}>
            <strong style={{ display: "block" }}>{t.name}</strong>
            <span style={{ fontSize: 10, opacity: 0.75 }}>{t.description}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
