// Shared look of the object panel's parts, and the attribute that names its controls for agents.
import type { CSSProperties } from "react";

export const CONTROL = "data-framewell-model-3d-control";

export const panelStyles = {
  row: { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, margin: "6px 0", fontSize: 12 } as CSSProperties,
  button: { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "4px 8px", fontSize: 12, textAlign: "left" } as CSSProperties,
  note: { fontSize: 11, color: "#aaa", margin: "2px 0 8px" } as CSSProperties,
};
