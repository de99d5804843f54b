// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { baseStep, dragValue, snapToRange, typedValue, ValueControl, VALUE_CONTROL_TITLE } from "./ValueControl";

describe("value rounding", () => {
  it.each([
    [{ min: 0, max: 1, step: 0.05 }, 0.512, 0.5],
    [{ min: 0, max: 1, step: 0.05 }, 0.526, 0.55],
    [{ min: -60, max: 60, step: 1 }, 12.5, 13],
    [{ min: 1, max: 3, step: 0.05 }, 1.0749, 1.05],
    [{ min: 0.1, max: 8, step: 0.25 }, 0.2, 0.1],
    [{ min: 0.1, max: 8, step: 0.25 }, 0.3, 0.35],
    [{ min: 0, max: 200, step: 1 }, 250, 200],
    [{ min: 0, max: 200, step: 1 }, -3, 0],
    [{ min: 0, max: 30 }, 10.04, 10],
  ])("%j takes %s as %s", (range, value, expected) => {
    expect(snapToRange(value, range)).toBe(expected);
  });

  it("steps by the slider's step, else a 300th of the range, else 0.01", () => {
    expect(baseStep({ min: 0, max: 10, step: 0.5 })).toBe(0.5);
    expect(baseStep({ min: 0, max: 30 })).toBe(0.1);
    expect(baseStep({ min: 5, max: 5 })).toBe(0.01);
  });

  it("drags one step per pixel, a tenth of that with Shift", () => {
    const range = { min: 0, max: 100, step: 1 };
    expect(dragValue(50, 7, range, false)).toBe(57);
    expect(dragValue(50, 7, range, true)).toBe(51);
    expect(dragValue(50, 70, range, true)).toBe(57);
    expect(dragValue(50, -80, range, false)).toBe(0);
  });

  it.each([["12.5", 13], ["3,25", 3], ["", null], ["abc", null], ["1e3", 100]])("typed %j is %s", (text, value) => {
    expect(typedValue(text, { min: 0, max: 100, step: 1 })).toBe(value);
  });
});

describe("the value control", () => {
  let page: TestRoot;
  let seen: number[];
  function Harness({ step }: { step?: number }) {
    const [value, setValue] = useState(10);
    return <ValueControl label="Blur" min={0} max={30} step={step} value={value} onChange={(v) => { seen.push(v); setValue(v); }} />;
  }
  const control = () => page.container.querySelector("[data-framewell-value-control]") as HTMLElement;
  const pointer = (type: string, clientX: number, shiftKey = false) =>
    act(() => { control().dispatchEvent(new MouseEvent(type, { bubbles: true, clientX, shiftKey, button: 0 })); });
  const key = (el: Element, k: string, shiftKey = false) => act(() => { el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, shiftKey })); });

  beforeEach(() => {
    page = mountTestRoot();
    seen = [];
  });
  afterEach(() => page.unmount());

  it("ignores travel under 3 pixels, then follows the press point", () => {
    page.render(<Harness step={1} />);
    expect(control().title).toBe(VALUE_CONTROL_TITLE);
    pointer("pointerdown", 100);
    pointer("pointermove", 102);
    expect(seen).toEqual([]);
    pointer("pointermove", 105);
    // With Shift, 30 pixels from the press point are 3 steps.
    pointer("pointermove", 130, true);
    pointer("pointerup", 130);
    expect(seen).toEqual([15, 13]);
    expect(control().textContent).toBe("13");
  });

  it("steps with arrow keys and takes a typed entry, clamped, on Enter; Escape cancels", () => {
    page.render(<Harness />);
    // Without a step the control moves by a 300th of the range.
    key(control(), "ArrowRight");
    key(control(), "ArrowUp");
    key(control(), "ArrowLeft");
    expect(seen).toEqual([10.1, 10.2, 10.1]);
    act(() => { control().dispatchEvent(new MouseEvent("dblclick", { bubbles: true })); });
    const input = page.container.querySelector("input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "99");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    key(input, "Enter");
    expect(control().textContent).toBe("30");
    key(control(), "Enter");
    key(page.container.querySelector("input")!, "Escape");
    expect(control().textContent).toBe("30");
  });
});
