import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { copyFrameOffThread, offThreadCopies, resetFrameCopier } from "./frameCopier";

// A worker that answers what the test tells it to, in the order asked.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  asked: { id: number; width: number; height: number; transfer: unknown[] }[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: { id: number; width: number; height: number }, transfer: unknown[]) {
    this.asked.push({ ...message, transfer });
  }
  answer(id: number, data: Record<string, unknown>) {
    this.onmessage?.({ data: { id, ...data } } as MessageEvent);
  }
  terminate() {
    this.terminated = true;
  }
}

const frame = () => ({ close: vi.fn() }) as unknown as VideoFrame & { close: ReturnType<typeof vi.fn> };
const bitmap = (name: string) => ({ name, close: vi.fn() }) as unknown as ImageBitmap;

describe("frame copies on a worker", () => {
  beforeEach(() => {
    FakeWorker.made = [];
    vi.stubGlobal("Worker", FakeWorker);
    vi.stubGlobal("OffscreenCanvas", class {});
    vi.stubGlobal("VideoFrame", class {});
    resetFrameCopier(() => new FakeWorker() as unknown as Worker);
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    resetFrameCopier();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("hands each frame over and matches the answers to their copies, whatever their order", async () => {
    const [a, b] = [frame(), frame()];
    const first = copyFrameOffThread(a, 640, 360)!;
    const second = copyFrameOffThread(b, 320, 180)!;
    expect(FakeWorker.made).toHaveLength(1);
    const [worker] = FakeWorker.made;
    expect(worker.asked.map(({ width, height, transfer }) => [width, height, transfer])).toEqual([[640, 360, [a]], [320, 180, [b]]]);
    const [one, two] = [bitmap("one"), bitmap("two")];
    worker.answer(worker.asked[1].id, { bitmap: two });
    worker.answer(worker.asked[0].id, { bitmap: one });
    await expect(first).resolves.toBe(one);
    await expect(second).resolves.toBe(two);
  });

  it("fails a copy the worker could not make, and closes an answer nobody waits for", async () => {
    const copy = copyFrameOffThread(frame(), 8, 8)!;
    const [worker] = FakeWorker.made;
    worker.answer(worker.asked[0].id, { error: "no 2D context for the frame copy" });
    await expect(copy).rejects.toThrow("frame copy failed: no 2D context for the frame copy");
    const stray = bitmap("stray");
    worker.answer(999, { bitmap: stray });
    expect(stray.close).toHaveBeenCalled();
    expect(offThreadCopies()).toBe(true); // one failed copy keeps the worker
  });

  it("gives up the worker when it stops: copies under way fail and later ones stay on the page", async () => {
    const copy = copyFrameOffThread(frame(), 8, 8)!;
    const [worker] = FakeWorker.made;
    worker.onerror?.({ message: "the script could not be loaded", preventDefault() {} } as ErrorEvent);
    await expect(copy).rejects.toThrow("frame copy failed: the script could not be loaded");
    expect(worker.terminated).toBe(true);
    const later = frame();
    expect(copyFrameOffThread(later, 8, 8)).toBeNull();
    expect(later.close).toHaveBeenCalled();
    expect(FakeWorker.made).toHaveLength(1);
  });

  it.each([
    ["Worker"],
    ["OffscreenCanvas"],
    ["VideoFrame"],
  ])("stays on the page where %s is missing", (missing) => {
    vi.stubGlobal(missing, undefined);
    resetFrameCopier(() => new FakeWorker() as unknown as Worker);
    expect(offThreadCopies()).toBe(false);
    expect(FakeWorker.made).toHaveLength(0);
  });

  it("stays on the page when the worker cannot be made or a frame cannot be handed over", () => {
    resetFrameCopier(() => {
      throw new Error("workers are off");
    });
    expect(offThreadCopies()).toBe(false);
    resetFrameCopier(() => {
      const worker = new FakeWorker();
      worker.postMessage = () => {
        throw new Error("DataCloneError");
      };
      return worker as unknown as Worker;
    });
    const held = frame();
    expect(copyFrameOffThread(held, 8, 8)).toBeNull();
    expect(held.close).toHaveBeenCalled();
    expect(offThreadCopies()).toBe(false);
  });
});
