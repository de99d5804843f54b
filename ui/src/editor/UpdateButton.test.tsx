// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../pages/pageTestRoot";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import { UpdateButton } from "./UpdateButton";
import { UPDATE_TITLE } from "./UpdateDialog";

let page: TestRoot;
let core: FakeCore;

beforeEach(() => {
  core = installFakeCore("editor-2");
  core.handle("check_for_update", () => ({ version: "9.9.0", changelog: [{ version: "9.9.0", date: "", changes: ["Faster"] }] }));
  // The download stays pending: the dialog is open over the side panels.
  const pending = deferred<string>();
  core.handle("download_update", () => pending.promise);
  page = mountTestRoot();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

const dialog = () => document.querySelector(`[role="dialog"][aria-label="${UPDATE_TITLE}"]`);

async function openDialog() {
  page.render(<UpdateButton />);
  await settle(() => page.container.querySelector("button") !== null, "the update button");
  act(() => page.container.querySelector("button")!.click());
  await settle(() => dialog() !== null, "the update dialog");
}

const press = (target: EventTarget, init: KeyboardEventInit) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  });

describe("update dialog", () => {
  it("closes on Escape wherever the focus is, and not on other keys", async () => {
    await openDialog();
    press(document.body, { key: "Enter" });
    expect(dialog()).not.toBeNull();
    press(document.body, { key: "Escape" });
    expect(dialog()).toBeNull();
    // Opened again, Escape inside the dialog closes it as well.
    act(() => page.container.querySelector("button")!.click());
    await settle(() => dialog() !== null, "the dialog again");
    press(dialog()!.querySelector("button")!, { key: "Escape" });
    expect(dialog()).toBeNull();
  });

  it("leaves an Escape that a field already handled to that field", async () => {
    await openDialog();
    const field = document.createElement("input");
    document.body.append(field);
    field.addEventListener("keydown", (e) => e.preventDefault());
    press(field, { key: "Escape" });
    expect(dialog()).not.toBeNull();
    field.remove();
  });
});
