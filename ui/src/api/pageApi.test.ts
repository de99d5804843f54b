// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { assetUrl, currentWindow, emit, emitTo, invoke, listen, makeRawBody, once, writeRawTimestamp } from ".";

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("editor-3");
});
afterEach(() => core.uninstall());

describe("page API layer", () => {
  it("resolves answers, rejects with the error text and passes raw bodies through", async () => {
    core.handle("get_arch", () => "x86_64");
    core.handle("append_render_audio_raw", (body) => (body instanceof Uint8Array ? body.byteLength : "not raw"));
    core.handle("open_path", () => {
      throw new Error("command open_path missing required key path");
    });
    await expect(invoke("get_arch")).resolves.toBe("x86_64");
    await expect(invoke("open_path", {})).rejects.toBe("command open_path missing required key path");
    await expect(invoke("Get_arch")).rejects.toBe("Command Get_arch not found");

    const body = makeRawBody(-2, new Uint8Array([1, 2, 3, 4]));
    expect(Array.from(body)).toEqual([255, 255, 255, 255, 255, 255, 255, 254, 1, 2, 3, 4]);
    writeRawTimestamp(body, 0x0102030405);
    expect(Array.from(body.subarray(0, 8))).toEqual([0, 0, 0, 1, 2, 3, 4, 5]);
    await expect(invoke("append_render_audio_raw", body)).resolves.toBe(12);
    expect(core.calls.map((call) => call.cmd)).toEqual(["get_arch", "open_path", "Get_arch", "append_render_audio_raw"]);
  });

  it("delivers events to every window and to this label only; once fires once; unlisten stops", async () => {
    const seen: unknown[] = [];
    const stop = await listen("recording-started", (event) => seen.push([event.event, event.payload, typeof event.id]));
    const first: unknown[] = [];
    await once("agent-request", ({ payload }) => first.push(payload));

    core.emitToAll("recording-started", { n: 1 });
    core.emitToLabel("editor-4", "recording-started", { n: 2 });
    core.emitToLabel("editor-3", "agent-request", "a");
    core.emitToAll("agent-request", "b");
    stop();
    stop();
    core.emitToAll("recording-started", { n: 3 });

    expect(seen).toEqual([["recording-started", { n: 1 }, "number"]]);
    expect(first).toEqual(["a"]);
    expect(core.listenerCount("recording-started") + core.listenerCount("agent-request")).toBe(0);

    await emit("framewell-shortcuts-updated", { recording: "Control+Shift+R" });
    await emitTo("main", "editor-ready", null);
    expect(core.emitted).toEqual([
      { target: null, event: "framewell-shortcuts-updated", payload: { recording: "Control+Shift+R" } },
      { target: "main", event: "editor-ready", payload: null },
    ]);
  });

  it("addresses the current window by its label and local files by the asset protocol", async () => {
    core.handle("plugin:window|scale_factor", (args) => ((args as { label: string }).label === "editor-3" ? 2 : 1));
    const win = currentWindow();
    expect(win.label).toBe("editor-3");
    await expect(win.scaleFactor()).resolves.toBe(2);
    expect(assetUrl("/home/me/Videos/a b.mp4")).toBe("asset://localhost/%2Fhome%2Fme%2FVideos%2Fa%20b.mp4");
  });
});
