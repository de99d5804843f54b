// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { FLUID_CONTROLS, renderFluidControls } from "./fluidControls";

let events: { key: string | null; newValue: string | null }[];
const record = (e: Event) => events.push({ key: (e as StorageEvent).key, newValue: (e as StorageEvent).newValue });

beforeEach(() => {
  document.body.innerHTML = '<main id="fluid-controls"></main>';
  localStorage.clear();
  events = [];
  window.removeEventListener("storage", record);
  window.addEventListener("storage", record);
});

const DEFAULTS: [string, string, string][] = [
  ["gravity", "Gravity Strength", "-20.0"],
  ["forceScale", "Window Force Multiplier", "0.500"],
  ["timeStep", "Simulation Speed", "2.0x"],
  ["forceDecay", "Force Decay", "0.92"],
  ["sphereRadius", "Particle Size", "7.0"],
  ["viscosity", "Viscosity (Higher = Thicker)", "0.001"],
  ["fillHeight", "Liquid Fill Height (%)", "50%"],
  ["wakeThreshold", "Particle Wake Sensitivity (Higher = Easier to Wake)", "2.0"],
  ["forceScalar", "Final Force Scalar (Applied to mouseVelocity)", "0.010"],
  ["gravityMultiplier", "Gravity Multiplier", "1.0x"],
];

describe("fluid controls page", () => {
  it("shows ten sliders with their labels and defaults, stored and announced once at load", () => {
    renderFluidControls(document, localStorage);
    const groups = [...document.querySelectorAll(".group")];
    expect(groups.map((g) => [g.querySelector("input")!.id.slice(6), g.querySelector("label")!.firstChild!.textContent, g.querySelector("output")!.textContent])).toEqual(DEFAULTS);
    const values = FLUID_CONTROLS.map((c) => String(c.value));
    expect(events).toEqual(FLUID_CONTROLS.map((c, i) => ({ key: `fluid-${c.id}`, newValue: values[i] })));
    expect(FLUID_CONTROLS.map((c) => localStorage.getItem(`fluid-${c.id}`))).toEqual(values);
    const gravity = document.querySelector<HTMLInputElement>("#fluid-gravity")!;
    expect([gravity.min, gravity.max, gravity.step, gravity.value]).toEqual(["-100", "0", "1", "-20"]);
  });

  it("stores and announces a moved slider, and resets every value", () => {
    renderFluidControls(document, localStorage);
    events = [];
    const speed = document.querySelector<HTMLInputElement>("#fluid-timeStep")!;
    speed.value = "12.5";
    speed.dispatchEvent(new Event("input"));
    expect(events).toEqual([{ key: "fluid-timeStep", newValue: "12.5" }]);
    expect(localStorage.getItem("fluid-timeStep")).toBe("12.5");
    expect(speed.closest(".group")!.querySelector("output")!.textContent).toBe("12.5x");
    events = [];
    document.querySelector("button")!.click();
    expect(events).toHaveLength(10);
    expect(localStorage.getItem("fluid-timeStep")).toBe("2");
    expect(speed.value).toBe("2");
  });
});
