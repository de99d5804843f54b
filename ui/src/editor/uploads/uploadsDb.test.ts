// @vitest-environment jsdom
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { idbRequest } from "../document/browserDb";
import {
  inScope, listMedia, MEDIA_STORE, METADATA_STORE, metadataOf, openUploadsDb, putMedia, UPLOADS_DB, uploadsUserId, type MediaRecord,
} from "./uploadsDb";
import { audioOnlyName, mimeForName } from "./uploadNaming";

const record = (id: string, extra: Partial<MediaRecord> = {}): MediaRecord => ({
  id, userId: "u1", name: `${id}.mp4`, type: "video", serverPath: `asset://localhost/${id}`, filePath: `/b.framewell/uploads/${id}.mp4`,
  size: 10, lastModified: 1, thumbnail: "", duration: 2, createdAt: 5, projectScope: "/b.framewell", ...extra,
});

/** A database left by an older page at `version`, with the given stores and records in "userMedia". */
async function seeded(version: number, stores: string[], records: MediaRecord[]): Promise<IDBFactory> {
  const factory = new IDBFactory();
  await new Promise<void>((resolve, reject) => {
    const open = factory.open(UPLOADS_DB, version);
    open.onupgradeneeded = () => {
      for (const s of stores) open.result.createObjectStore(s, { keyPath: "id" }).createIndex("userId", "userId");
    };
    open.onsuccess = () => {
      const tx = open.result.transaction(MEDIA_STORE, "readwrite");
      for (const r of records) tx.objectStore(MEDIA_STORE).put(r);
      tx.oncomplete = () => {
        open.result.close();
        resolve();
      };
    };
    open.onerror = () => reject(open.error);
  });
  return factory;
}

describe("uploads database", () => {
  it("an upgrade that finds no metadata store fills it from every full record, without payloads", async () => {
    const blob = new Blob(["x"]);
    const factory = await seeded(4, [MEDIA_STORE], [record("a", { fileBlob: blob }), record("b", { thumbnail: "t".repeat(131073) })]);
    const db = await openUploadsDb(factory);
    expect(db.version).toBe(5);
    const meta = await listMedia(db, "u1");
    expect(meta.map((m) => m.id).sort()).toEqual(["a", "b"]);
    const a = meta.find((m) => m.id === "a")!;
    expect(a).toMatchObject({ hasFileBlob: true, hasAudioFileBlob: false, hasThumbnailPayload: false });
    expect("fileBlob" in a).toBe(false);
    const b = meta.find((m) => m.id === "b")!;
    expect(b).toMatchObject({ thumbnail: "", hasThumbnailPayload: true });
    db.close();
  });

  it("a database newer than this page is rebuilt keeping every record it yields, then the uploads folder's other files", async () => {
    const factory = await seeded(9, [MEDIA_STORE], [record("kept")]);
    const db = await openUploadsDb(factory, {
      listUploadFiles: async () => [
        { path: "/b.framewell/uploads/kept.mp4", size: 10, lastModified: 1 },
        { path: "/b.framewell/uploads/lost.png", size: 3, lastModified: 2 },
      ],
      recordForFile: (f) => record("rebuilt", { filePath: f.path, name: "lost.png", type: "image" }),
    });
    expect(db.version).toBe(5);
    const full = (await idbRequest(db.transaction(MEDIA_STORE).objectStore(MEDIA_STORE).getAll())) as MediaRecord[];
    expect(full.map((r) => r.id).sort()).toEqual(["kept", "rebuilt"]);
    expect(full.find((r) => r.id === "kept")!.filePath).toBe("/b.framewell/uploads/kept.mp4");
    const meta = await idbRequest(db.transaction(METADATA_STORE).objectStore(METADATA_STORE).getAll());
    expect(meta).toHaveLength(2);
    db.close();
  });

  it("stores a record in both stores", async () => {
    const db = await openUploadsDb(new IDBFactory());
    await putMedia(db, record("n", { fileBlob: new Blob(["y"]) }));
    expect((await listMedia(db, "u1"))[0]).toMatchObject({ id: "n", hasFileBlob: true });
    expect(await listMedia(db, "other")).toEqual([]);
    db.close();
  });

  it("keeps a short thumbnail in the metadata record", () => {
    expect(metadataOf(record("t", { thumbnail: "data:image/png;base64,AA" }))).toMatchObject({ thumbnail: "data:image/png;base64,AA", hasThumbnailPayload: true });
  });
});

describe("upload listing scope", () => {
  // [projectScope, filePath, open bundle, listed]
  const cases: [string | null, string, string | null, boolean][] = [
    [null, "/home/u/.local/share/app.framewell/local-uploads/a.png", null, true],
    ["/p/A.framewell", "/p/A.framewell/uploads/a.png", null, false],
    ["/p/A.framewell", "/p/A.framewell/uploads/a.png", "/p/A.framewell", true],
    ["/p/A.framewell", "/p/A.framewell/uploads/a.png", "/p/B.framewell", false],
    [null, "/p/A.framewell/uploads/a.png", "/p/A.framewell", true],
    [null, "/p/A.framewell-old/uploads/a.png", "/p/A.framewell", false],
    [null, "/elsewhere/a.png", "/p/A.framewell", false],
  ];
  it.each(cases)("scope %s, file %s, bundle %s: listed %s", (scope, filePath, bundle, listed) => {
    expect(inScope({ projectScope: scope, filePath }, bundle)).toBe(listed);
  });
});

describe("upload naming", () => {
  it.each([
    ["clip.mov", "aac", "clip-audio.m4a"],
    ["talk.final.mp4", "mp3", "talk.final-audio.mp3"],
    ["/x/y/z.mkv", "flac", "z-audio.flac"],
    ["screen.webm", "opus", "screen-audio.webm"],
    ["noext", "vorbis", "noext-audio.webm"],
  ])("%s with %s audio becomes %s", (source, codec, name) => {
    expect(audioOnlyName(source, codec)).toBe(name);
  });

  it.each([["a.JPG", "image/jpeg"], ["b.wave", "audio/wav"], ["c.mkv", "video/x-matroska"], ["d.txt", null], ["folder", null]])("%s is %s", (name, mime) => {
    expect(mimeForName(name)).toBe(mime);
  });

  it("keeps one user id in local storage, and a temporary one without it", () => {
    localStorage.removeItem("videoEditorUserId");
    const first = uploadsUserId(localStorage);
    expect(uploadsUserId(localStorage)).toBe(first);
    expect(uploadsUserId(null)).toMatch(/^temp-[0-9a-f-]{36}$/);
  });
});

describe("rescue from the bundle", () => {
  it("finds the upload files the newest save places, and makes records only for media", async () => {
    const { installFakeCore } = await import("../../testing/fakeCore");
    const { rescuedRecord, savedUploadFiles } = await import("./uploadLibrary");
    const core = installFakeCore("editor-1");
    core.handle("load_project_save", () => ({
      timestamp: 1,
      data: JSON.stringify({ overlays: [
        { type: "sound", sourcePath: "/p/A.framewell/uploads/take.wav" },
        { type: "video", sourcePath: "/p/A.framewell/recording/recording.mp4" },
        { type: "image", sourcePath: "/p/A.framewell/uploads/sub/x.png" },
        { type: "image", sourcePath: "/p/A.framewell/uploads/take.wav" },
      ] }),
    }));
    const files = await savedUploadFiles("/p/A.framewell");
    expect(files.map((f) => f.path)).toEqual(["/p/A.framewell/uploads/take.wav"]);
    expect(rescuedRecord(files[0], "/p/A.framewell", "u1", 9)).toMatchObject({ type: "audio", name: "take.wav", projectScope: "/p/A.framewell", createdAt: 9 });
    expect(rescuedRecord({ path: "/p/A.framewell/uploads/notes.txt", size: 1, lastModified: 1 }, "/p/A.framewell", "u1")).toBeNull();
    core.uninstall();
  });
});
