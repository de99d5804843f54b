// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { crashDialogUrl } from "./crashDialog";
import { renderCrashDialog, reportFromHash } from "./crashDialogPage";

describe("crash dialog page", () => {
  it("carries the report through its address unchanged", () => {
    const report = "Framewell Crash Report\nError: a <b>tag</b> & 100% #hash";
    const url = crashDialogUrl(report);
    expect(url.startsWith("crash-dialog.html#")).toBe(true);
    expect(reportFromHash(url.slice(url.indexOf("#")))).toBe(report);
    expect(reportFromHash("#%E0%A4%A")).toBe("%E0%A4%A"); // broken encoding: shown as it came
  });

  it("shows the report as text with the support line and its three buttons", () => {
    const doc = document.implementation.createHTMLDocument("dialog");
    renderCrashDialog(doc, "Error: <img src=x onerror=alert(1)>", "help@example.com");
    expect(doc.querySelector("h1")?.textContent).toBe("Something went wrong");
    expect(doc.body.textContent).toContain(
      "An unexpected error occurred. You can copy the details below and send them to help us fix this.",
    );
    expect(doc.getElementById("report")?.textContent).toBe("Error: <img src=x onerror=alert(1)>");
    expect(doc.querySelector("img")).toBeNull();
    expect(doc.body.textContent).toContain("Support: help@example.com");
    expect([...doc.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "Copy Error",
      "Copy Support Email",
      "Close",
    ]);
  });

  it("says Copied! for two seconds after a copy", async () => {
    vi.useFakeTimers();
    const doc = document.implementation.createHTMLDocument("dialog");
    doc.execCommand = vi.fn(() => true);
    renderCrashDialog(doc, "the report", "help@example.com");
    const copy = doc.getElementById("copy-error") as HTMLButtonElement;
    copy.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(copy.textContent).toBe("Copied!");
    await vi.advanceTimersByTimeAsync(2000);
    expect(copy.textContent).toBe("Copy Error");
    vi.useRealTimers();
  });
});
