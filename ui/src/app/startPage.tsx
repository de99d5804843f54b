// Start of index.html: crash reporting first (editor windows), then the React root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import { startCrashReporting } from "./crashReporting";

export function startPage(container: HTMLElement | null = document.getElementById("root")): void {
  startCrashReporting();
  if (!container) throw new Error("start page: no #root element");
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
