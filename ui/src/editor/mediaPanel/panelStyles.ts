// Shared looks and the control attribute of the media clip panel.
import type { CSSProperties } from "react";

export const CONTROL = "data-framewell-media-control";
export const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 });
export const heading: CSSProperties = { margin: "10px 0 4px", fontSize: 12, color: "#aaa" };
export const chips: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 4 };
