import { describe, expect, it } from "vitest";
import { grantReferencedPaths, referencedPaths } from "./grants";

const asset = (p: string) => "asset://localhost/" + encodeURIComponent(p);

describe("referencedPaths", () => {
  it("collects absolute paths from every media field, decoding asset URLs", () => {
    const paths = referencedPaths([
      { id: 0, src: asset("/b/A.framewell/recording/v.mp4"), content: asset("/b/A.framewell/recording/v.mp4"), styles: { _cameraVideos: [{ url: asset("/b/A.framewell/cam.mp4") }] } },
      { id: 1, sourcePath: "/b/A.framewell/recording/audio.wav", voiceCleanup: { enhancedPath: "/b/A.framewell/recording/audio-cleaned.wav" } },
      { id: 2, content: "System Audio", src: "data:image/png;base64,AA" },
    ]);
    expect(paths).toEqual([
      "/b/A.framewell/recording/v.mp4", "/b/A.framewell/cam.mp4", "/b/A.framewell/recording/audio.wav", "/b/A.framewell/recording/audio-cleaned.wav",
    ]);
  });
});

describe("grantReferencedPaths", () => {
  const existing = new Set(["/home/u/Videos/clip.mp4", "/home/u/notes.txt", "/etc"]);
  it.each([
    ["a file in the bundle", "/b/A.framewell/recording/v.mp4", true],
    ["a file under a library root", "/lib/root/X.framewell/recording/v.mp4", true],
    ["an existing outside video", "/home/u/Videos/clip.mp4", true],
    ["a missing outside video", "/home/u/Videos/gone.mp4", false],
    ["an existing outside non-media file", "/home/u/notes.txt", false],
    ["a folder", "/etc", false],
    ["a sibling of the bundle with a longer name", "/b/A.framewell2/secret.txt", false],
    ["a climb out of the bundle", "/b/A.framewell/../../etc/passwd", false],
  ])("%s: granted %s", async (_name, path, granted) => {
    const grantedPaths: string[] = [];
    const lines: string[] = [];
    const skipped = await grantReferencedPaths([{ id: 0, src: asset(path) }], {
      roots: ["/b/A.framewell", "/lib/root"],
      exists: async (p) => existing.has(p),
      grant: async (p) => void grantedPaths.push(p),
      log: (l) => lines.push(l),
    });
    expect(grantedPaths).toEqual(granted ? [path] : []);
    expect(skipped).toEqual(granted ? [] : [path]);
    expect(lines).toEqual(granted ? [] : [`[editor] asset grant skipped: ${path}`]);
  });

  it("logs a failed grant and goes on", async () => {
    const lines: string[] = [];
    const granted: string[] = [];
    await grantReferencedPaths([{ id: 0, src: "/b/A.framewell/a.wav" }, { id: 1, src: "/b/A.framewell/b.wav" }], {
      roots: ["/b/A.framewell"],
      exists: async () => true,
      grant: async (p) => {
        if (p.endsWith("a.wav")) throw new Error("denied");
        granted.push(p);
      },
      log: (l) => lines.push(l),
    });
    expect(granted).toEqual(["/b/A.framewell/b.wav"]);
    expect(lines).toEqual(["[editor] asset grant failed: /b/A.framewell/a.wav: denied"]);
  });
});
