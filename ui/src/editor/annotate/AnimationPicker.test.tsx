// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import type { AnimationRecord } from "../composition/animations";
import { EFFECT_KEYS, EFFECT_OPTIONS, presetOf } from "./animationChoices";
import { AnimationPicker } from "./AnimationPicker";

let page: TestRoot;
let changes: AnimationRecord[];
const mount = (value: unknown) => page.render(<AnimationPicker value={value} onChange={(a) => changes.push(a)} />);
const button = (label: string) => [...page.container.querySelectorAll("button")].find((b) => b.textContent === label)!;
const select = (label: string) => page.container.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`);

beforeEach(() => {
  page = mountTestRoot();
  changes = [];
});
afterEach(() => page.unmount());

describe("the animation picker", () => {
  it("offers the 41 effect keys after None, each with a label of its own", () => {
    expect(EFFECT_KEYS).toHaveLength(41);
    expect(EFFECT_OPTIONS[0]).toMatchObject({ key: "none", label: "None" });
    expect(new Set(EFFECT_OPTIONS.map((o) => o.label)).size).toBe(42);
    expect(EFFECT_OPTIONS.find((o) => o.key === "expand-vertical")?.label).toBe("Expand (expand-vertical)");
  });

  it.each([
    [undefined, "None"],
    [{ enter: "fade", exit: "fade" }, "Fade"],
    [{ enter: "typing", exit: "none", unit: "character", staggerFrames: 2, enterDurationInFrames: 1 }, "Type On"],
    [{ enter: "fade", exit: "fade", enterDelayInFrames: 5 }, null],
    [{ enter: "bounce" }, null],
  ])("reads %o as preset %s", (value, name) => {
    expect(presetOf(value)).toBe(name);
  });

  it("hands back a whole record for a preset and for each custom field", () => {
    mount(undefined);
    expect(select("Enter")).toBeNull();
    act(() => button("Type On").click());
    expect(changes.at(-1)).toMatchObject({ enter: "typing", unit: "character" });
    act(() => button("Custom").click());
    const enter = select("Enter")!;
    act(() => {
      enter.value = "spring-rise";
      enter.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(changes.at(-1)).toEqual({
      enter: "spring-rise", exit: "none", enterDelayInFrames: 0, enterDurationInFrames: 15, exitDurationInFrames: 15, staggerFrames: 0, unit: "layer", direction: "forward",
    });
  });

  it("opens the custom editor for a record that is no preset", () => {
    mount({ enter: "bounce", exit: "explode", unit: "word", direction: "center" });
    expect(select("Enter")!.value).toBe("bounce");
    expect(select("Exit")!.value).toBe("explode");
    expect(select("Reveal Unit")!.value).toBe("word");
    expect(select("Direction")!.value).toBe("center");
    expect(page.container.textContent).toContain("Enter Delay");
    expect(page.container.textContent).toContain("Stagger");
  });
});
