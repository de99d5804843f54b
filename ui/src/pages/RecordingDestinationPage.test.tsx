// @vitest-environment jsdom
import { act } from "react";
import { flush, mountTestRoot, settle, type TestRoot } from "./pageTestRoot";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import RecordingDestinationPage, { editorDisplayTitle } from "./RecordingDestinationPage";

let core: FakeCore;
let page: TestRoot;
let container: HTMLElement;
let editors: { label: string; title: string }[];

beforeEach(() => {
  core = installFakeCore("recording-destination-7");
  editors = [
    { label: "editor-1", title: "Framewell — Demo" },
    { label: "editor-2", title: "Launch video" },
  ];
  core.handle("recording_destination_details", () => ({ title: "Take 3", editors }));
  core.handle("plugin:window|close", () => null);
  page = mountTestRoot();
  container = page.container;
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});


const buttons = () => [...container.querySelectorAll("button")];
const mainButton = () => buttons()[1];
const radios = () => [...container.querySelectorAll<HTMLInputElement>('input[type="radio"]')];
const labels = () => [...container.querySelectorAll("label")].map((l) => l.textContent);

describe("recording destination", () => {
  it.each([
    ["Framewell — Demo", "Demo"],
    ["Framewell - Demo", "Demo"],
    ["Framewell–Demo", "Demo"],
    ["My Framewell — Demo", "My Framewell — Demo"],
  ])("lists %s as %s", (title, shown) => {
    expect(editorDisplayTitle(title)).toBe(shown);
  });

  it("offers a new project or the open editors and submits the choice once", async () => {
    const finish = deferred();
    core.handle("finish_recording_destination", () => finish.promise);
    page.render(<RecordingDestinationPage />);
    expect(mainButton().disabled).toBe(true);
    await flush();
    expect(container.textContent).toContain("Recording saved");
    expect(container.textContent).toContain("Where would you like to add it?");
    expect(container.textContent).toContain("Take 3");
    expect(container.querySelector('[role="radiogroup"]')?.getAttribute("aria-label")).toBe("Recording destination");
    expect(labels()).toEqual(["New project", "Demo", "Launch video"]);
    expect(radios()[0].checked).toBe(true);
    expect(mainButton().textContent).toBe("Open new project");
    act(() => radios()[1].click());
    expect(mainButton().textContent).toBe("Add to editor");
    act(() => mainButton().click());
    act(() => mainButton().click());
    expect(mainButton().textContent).toBe("Adding recording…");
    expect(buttons().every((b) => b.disabled)).toBe(true);
    expect(core.callsOf("finish_recording_destination").map((c) => c.args)).toEqual([{ targetLabel: "editor-1" }]);
    finish.resolve(null);
    await flush();
    expect(mainButton().textContent).toBe("Adding recording…");
  });

  it("shows a failure, asks again and falls back to a new project when the chosen editor closed", async () => {
    core.handle("finish_recording_destination", () => {
      throw new Error("Editor editor-1 is no longer open");
    });
    page.render(<RecordingDestinationPage />);
    await flush();
    act(() => radios()[1].click());
    editors = [{ label: "editor-2", title: "Launch video" }];
    act(() => mainButton().click());
    await flush();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("Editor editor-1 is no longer open");
    expect(core.callsOf("recording_destination_details")).toHaveLength(2);
    expect(labels()).toEqual(["New project", "Launch video"]);
    expect(radios()[0].checked).toBe(true);
    expect(mainButton().textContent).toBe("Open new project");
    expect(mainButton().disabled).toBe(false);
  });

  it("shows a failed details request, names a recording without a title and closes on Not now", async () => {
    core.handle("recording_destination_details", () => {
      throw new Error("No finished recording is waiting");
    });
    page.render(<RecordingDestinationPage />);
    await flush();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("No finished recording is waiting");
    expect(container.textContent).toContain("Your new recording");
    expect(mainButton().disabled).toBe(true);
    act(() => buttons()[0].click());
    await flush();
    expect(core.callsOf("plugin:window|close").map((c) => c.args)).toEqual([{ label: "recording-destination-7" }]);
  });
});
