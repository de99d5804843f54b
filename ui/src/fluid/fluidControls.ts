// The fluid tuning page: one slider per parameter, each change stored under "fluid-<id>" and
// announced to the page itself by a storage event (a page hears no storage events of its own
// writes otherwise). "Reset to Defaults" writes every default; the page does so once at load.

export interface FluidControl {
  id: string;
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  show: (value: number) => string;
}

const fixed = (digits: number, suffix = "") => (value: number) => `${value.toFixed(digits)}${suffix}`;

export const FLUID_CONTROLS: readonly FluidControl[] = [
  { id: "gravity", label: "Gravity Strength", min: -100, max: 0, step: 1, value: -20, show: fixed(1) },
  { id: "forceScale", label: "Window Force Multiplier", min: 0, max: 2, step: 0.05, value: 0.5, show: fixed(3) },
  { id: "timeStep", label: "Simulation Speed", min: 0.5, max: 20, step: 0.5, value: 2, show: fixed(1, "x") },
  { id: "forceDecay", label: "Force Decay", min: 0.5, max: 0.99, step: 0.01, value: 0.92, show: fixed(2) },
  { id: "sphereRadius", label: "Particle Size", min: 3, max: 15, step: 0.5, value: 7, show: fixed(1) },
  { id: "viscosity", label: "Viscosity (Higher = Thicker)", min: 0, max: 0.1, step: 0.001, value: 0.001, show: fixed(3) },
  { id: "fillHeight", label: "Liquid Fill Height (%)", min: 20, max: 80, step: 5, value: 50, show: fixed(0, "%") },
  {
    id: "wakeThreshold",
    label: "Particle Wake Sensitivity (Higher = Easier to Wake)",
    min: 0,
    max: 10,
    step: 0.5,
    value: 2,
    show: fixed(1),
  },
  {
    id: "forceScalar",
    label: "Final Force Scalar (Applied to mouseVelocity)",
    min: 0.001,
    max: 1,
    step: 0.001,
    value: 0.01,
    show: fixed(3),
  },
  { id: "gravityMultiplier", label: "Gravity Multiplier", min: 0.1, max: 10, step: 0.1, value: 1, show: fixed(1, "x") },
];

/** Stores one value and tells the page, as another page's write would. */
function publish(doc: Document, storage: Storage, id: string, value: number): void {
  const key = `fluid-${id}`;
  const oldValue = storage.getItem(key);
  const newValue = String(value);
  storage.setItem(key, newValue);
  const view = doc.defaultView!;
  view.dispatchEvent(new view.StorageEvent("storage", { key, oldValue, newValue, url: view.location.href }));
}

export function renderFluidControls(doc: Document, storage: Storage): void {
  const main = doc.getElementById("fluid-controls") ?? doc.body;
  const sliders = new Map<string, { input: HTMLInputElement; output: HTMLOutputElement }>();
  for (const control of FLUID_CONTROLS) {
    const group = doc.createElement("div");
    group.className = "group";
    const label = doc.createElement("label");
    label.htmlFor = `fluid-${control.id}`;
    label.textContent = control.label;
    const output = doc.createElement("output");
    label.appendChild(output);
    const input = doc.createElement("input");
    Object.assign(input, { type: "range", id: `fluid-${control.id}`, min: String(control.min), max: String(control.max), step: String(control.step) });
    input.addEventListener("input", () => {
      const value = Number(input.value);
      output.textContent = control.show(value);
      publish(doc, storage, control.id, value);
    });
    group.append(label, input);
    main.appendChild(group);
    sliders.set(control.id, { input, output });
  }
  const reset = doc.createElement("button");
  reset.type = "button";
  reset.textContent = "Reset to Defaults";
  const resetAll = () => {
    for (const control of FLUID_CONTROLS) {
      const slider = sliders.get(control.id)!;
      slider.input.value = String(control.value);
      slider.output.textContent = control.show(control.value);
      publish(doc, storage, control.id, control.value);
    }
  };
  reset.addEventListener("click", resetAll);
  main.appendChild(reset);
  resetAll();
}
