// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inspectLayout } from "./inspectCommands";

// jsdom lays nothing out: each element has the box given in its data-box attribute.
beforeEach(() => {
  document.body.innerHTML = `
    <div>
      <input type="range" data-framewell-zoom-control="slider.zoom-scale" data-box="10.4,20.6,200.2,16.5" value="40">
      <button data-framewell-zoom-control="actions.delete" data-box="10,50,80,24" disabled>Delete</button>
      <button data-framewell-zoom-control="actions.covered" data-box="10,80,80,24">Covered</button>
      <button data-framewell-cursor-control="slider.velocity" data-box="10,110,80,24">Other panel</button>
    </div>
    <div style="display: none"><button data-framewell-zoom-control="actions.hidden" data-box="10,140,80,24">Hidden</button></div>
    <div data-box="0,78,300,40">cover</div>`;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const [x, y, w, h] = (this.getAttribute("data-box") ?? "0,0,0,0").split(",").map(Number);
    return new DOMRect(x, y, w, h);
  });
  const boxed = () => [...document.querySelectorAll("[data-box]")].reverse();
  document.elementFromPoint = (x: number, y: number) =>
    boxed().find((e) => {
      const r = e.getBoundingClientRect();
      return getComputedStyle(e.parentElement!).display !== "none" && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }) ?? null;
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("panel layout inspection", () => {
  it("answers rounded boxes of the panel's live controls only", () => {
    const answer = inspectLayout("inspect-zoom-sidebar-layout", {}) as { controls: unknown[]; units: string; viewport: unknown };
    expect(answer.units).toBe("css-px");
    expect(answer.controls).toEqual([
      { controlId: "slider.zoom-scale", rect: { x: 10, y: 21, width: 200, height: 17 }, enabled: true, tagName: "input", role: null, value: "40" },
      { controlId: "actions.delete", rect: { x: 10, y: 50, width: 80, height: 24 }, enabled: false, tagName: "button", role: null, value: null },
    ]);
  });

  it("names the asked controls it could not find live", () => {
    const answer = inspectLayout("inspect-zoom-sidebar-layout", { controlIds: ["actions.covered", "actions.hidden", "slider.zoom-scale"] });
    expect(answer).toMatchObject({ missing: ["actions.covered", "actions.hidden"] });
  });

  it.each([
    [{ controlIds: ["Bad Id"] }, "args.controlIds must be stable editor control IDs"],
    [{ includeDiagnostics: 1 }, "args.includeDiagnostics must be a boolean"],
    [{ frame: 1 }, "unknown argument frame for inspect-zoom-sidebar-layout"],
  ])("refuses %j", (args, message) => {
    expect(() => inspectLayout("inspect-zoom-sidebar-layout", args)).toThrow(message);
  });
});
