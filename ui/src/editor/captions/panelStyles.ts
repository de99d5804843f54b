// Shared looks of the Caption panel's controls.
import type { CSSProperties } from "react";

export const section: CSSProperties = { display: "flex", flexDirection: "column", gap: 6, margin: "8px 0", fontSize: 12 };
export const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "4px 8px", fontSize: 12, textAlign: "left" };
export const field: CSSProperties = { background: "#111", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "3px 6px", fontSize: 12, boxSizing: "border-box" };
export const errorText: CSSProperties = { color: "#f87171", fontSize: 11 };
export const muted: CSSProperties = { color: "#9ca3af", fontSize: 11 };
