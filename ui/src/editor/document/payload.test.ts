// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { armBenchOpen, BENCH_ACKNOWLEDGED_KEY, BENCH_PENDING_KEY } from "./payload";

describe("bench open requests", () => {
  beforeEach(() => {
    sessionStorage.clear();
    delete window.__FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__;
  });

  it.each([
    ["the bench project wins", { benchOpenRequestId: "r1", benchLabel: "cold", benchProjectPath: "/b/P.framewell", projectDir: "/x" },
      { requestId: "r1", label: "cold", projectPath: "/b/P.framewell", backgroundOnly: false, ts: 5 }],
    ["then the bundle, then the file", { benchOpenRequestId: "r2", filePath: "/f/v.mp4", backgroundOnly: true },
      { requestId: "r2", label: "editor-1", projectPath: "/f/v.mp4", backgroundOnly: true, ts: 5 }],
  ])("stores the pending request: %s", (_name, payload, pending) => {
    armBenchOpen(payload, "editor-1", sessionStorage, 5);
    expect(JSON.parse(sessionStorage.getItem(BENCH_PENDING_KEY)!)).toEqual(pending);
    expect(window.__FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__).toBe(true);
  });

  it("keeps an acknowledged request from coming back, and ignores payloads without a request", () => {
    sessionStorage.setItem(BENCH_ACKNOWLEDGED_KEY, "r1");
    armBenchOpen({ benchOpenRequestId: "r1" }, "editor-1");
    expect(sessionStorage.getItem(BENCH_PENDING_KEY)).toBeNull();
    expect(window.__FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__).toBe(true);
    delete window.__FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__;
    armBenchOpen({ benchOpenRequestId: "" }, "editor-1");
    expect(window.__FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__).toBeUndefined();
  });
});
