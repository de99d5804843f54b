// The editor window's page box.
import type { CSSProperties } from "react";

/** The whole window, whatever margin the document's body has: the page itself never scrolls. */
export const EDITOR_PAGE: CSSProperties = { position: "fixed", inset: 0, overflow: "hidden", background: "#1a1a1a", color: "#eee" };
