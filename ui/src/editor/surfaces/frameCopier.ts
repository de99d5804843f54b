// The editor's frame copies on a worker thread: converting and scaling a decoded 1080p frame into a
// canvas took a page painting in software 13 ms of its own thread per frame, most of what kept the
// preview from playing at the take's rate. One worker per page, started at the first copy; where
// workers, OffscreenCanvas or frame transfer are missing (or the worker failed), callers copy on
// the page thread.

interface Pending {
  resolve(bitmap: ImageBitmap): void;
  reject(error: Error): void;
}

interface CopierState {
  worker: Worker | null;
  unavailable: boolean;
  next: number;
  pending: Map<number, Pending>;
}

type WorkerFactory = () => Worker;

const defaultFactory: WorkerFactory = () => new Worker(new URL("./frameCopier.worker.ts", import.meta.url), { type: "module" });
let factory: WorkerFactory = defaultFactory;
const state: CopierState = { worker: null, unavailable: false, next: 1, pending: new Map() };

function fail(reason: string) {
  state.worker?.terminate();
  state.worker = null;
  state.unavailable = true;
  const waiting = [...state.pending.values()];
  state.pending.clear();
  console.warn(`[frameCopier] copying on the page thread from now on: ${reason}`);
  for (const p of waiting) p.reject(new Error(`frame copy failed: ${reason}`));
}

function started(): Worker | null {
  if (state.worker || state.unavailable) return state.worker;
  if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined" || typeof VideoFrame === "undefined") {
    state.unavailable = true;
    return null;
  }
  try {
    const worker = factory();
    worker.onmessage = (event: MessageEvent<{ id: number; bitmap?: ImageBitmap; error?: string }>) => {
      const { id, bitmap, error } = event.data;
      const waiting = state.pending.get(id);
      state.pending.delete(id);
      if (!waiting) {
        bitmap?.close();
        return;
      }
      if (bitmap) waiting.resolve(bitmap);
      else waiting.reject(new Error(`frame copy failed: ${error ?? "no picture"}`));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      fail(event.message || "the copy worker stopped");
    };
    state.worker = worker;
  } catch (error) {
    fail(error instanceof Error ? error.message : String(error));
  }
  return state.worker;
}

/** Whether copies can go to the worker (it is started here if need be). */
export function offThreadCopies(): boolean {
  return started() !== null;
}

/**
 * Copies `frame` at `width` × `height` on the worker; the frame is handed over (closed here either
 * way). Null when no worker can take it: the caller copies on its own thread.
 */
export function copyFrameOffThread(frame: VideoFrame, width: number, height: number): Promise<ImageBitmap> | null {
  const worker = started();
  if (!worker) {
    frame.close();
    return null;
  }
  const id = state.next++;
  const answer = new Promise<ImageBitmap>((resolve, reject) => state.pending.set(id, { resolve, reject }));
  try {
    worker.postMessage({ id, frame, width, height }, [frame]);
  } catch (error) {
    state.pending.delete(id);
    frame.close();
    fail(error instanceof Error ? error.message : String(error));
    return null;
  }
  return answer;
}

/** Tests: the worker to start, and a fresh state (null: the real worker). */
export function resetFrameCopier(make: WorkerFactory | null = null) {
  state.worker?.terminate();
  state.worker = null;
  state.unavailable = false;
  state.pending.clear();
  factory = make ?? defaultFactory;
}
