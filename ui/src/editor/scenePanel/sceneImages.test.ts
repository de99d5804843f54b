import { describe, expect, it } from "vitest";
import { restoreRecord } from "../document/loader";
import { newDocument } from "../document/savedState";

describe("a reopened project's own background pictures", () => {
  it("are granted again when they exist, the global and each segment's, once each; others are skipped", async () => {
    const granted: string[] = [];
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "allow_asset_access_for_path") granted.push(args!.path as string);
      return cmd === "local_path_exists" ? args!.path !== "/home/u/Desktop/gone.png" : null;
    };
    const scene = (path: unknown) => ({ background: { type: "custom", customImagePath: path } });
    const record = {
      overlays: [],
      mockup3d: {
        sceneSettings: scene("/home/u/Desktop/wall.png"),
        viewSegments: [
          { id: 1, from: 0, durationInFrames: 30, visualSettings: { sceneSettings: scene("/home/u/Desktop/wall.png") } },
          { id: 2, from: 30, durationInFrames: 30, visualSettings: { sceneSettings: scene("/home/u/Desktop/gone.png") } },
          { id: 3, from: 60, durationInFrames: 30, visualSettings: { sceneSettings: scene("/home/u/.ssh/id_rsa") } },
          { id: 4, from: 90, durationInFrames: 30, visualSettings: { sceneSettings: scene(null) } },
          { id: 5, from: 120, durationInFrames: 30, visualSettings: { sceneSettings: scene("relative.png") } },
        ],
      },
    };
    await restoreRecord(newDocument(), record, { invoke, bundle: "/b/P.framewell", log: () => {} });
    expect(granted).toEqual(["/home/u/Desktop/wall.png"]);
  });
});
