// Row and chip styles of the annotate controls, matching the other side panels.
import type { CSSProperties } from "react";

export const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 6, margin: "6px 0", fontSize: 12, flexWrap: "wrap" };
export const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 6px", fontSize: 12 });
