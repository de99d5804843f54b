// The line an editor shows after its page was reloaded because its web process ended: the core
// loads the page again with "reloaded=true", or "reloaded=export" when an export failed with it.
import { useState } from "react";

/** The notice for the page's query, or null when the page was not reloaded. */
export function reloadedNoticeText(search: string): string | null {
  const reloaded = new URLSearchParams(search).get("reloaded");
  if (reloaded === "export") return "The editor's page stopped and was reloaded from the last save. The export failed and wrote no file.";
  if (reloaded === "true") return "The editor's page stopped and was reloaded from the last save.";
  return null;
}

export function ReloadedNotice() {
  const [text, setText] = useState(() => reloadedNoticeText(window.location.search));
  if (!text) return null;
  return (
    <div
      role="status"
      data-editor-reloaded
      style={{
        position: "fixed", top: 12, left: "50%", transform: "translateX(-50%)", zIndex: 999, display: "flex", gap: 12,
        alignItems: "center", padding: "6px 8px 6px 14px", borderRadius: 8, color: "#fff", background: "#1f1f1f",
        boxShadow: "0 4px 16px rgba(0, 0, 0, 0.4)", whiteSpace: "nowrap",
      }}
    >
      {text}
      <button type="button" aria-label="Dismiss" onClick={() => setText(null)} style={{ background: "none", border: 0, color: "#fff", cursor: "pointer" }}>
        ×
      </button>
    </div>
  );
}
