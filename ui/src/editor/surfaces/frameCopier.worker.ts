// Copies decoded video frames into bitmaps off the page thread: each message carries a VideoFrame
// (transferred) and the size to copy it at; the answer is an ImageBitmap (transferred) or an error.
interface CopyRequest {
  id: number;
  frame: VideoFrame;
  width: number;
  height: number;
}

interface WorkerScope {
  onmessage: ((event: MessageEvent<CopyRequest>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
let canvas: OffscreenCanvas | null = null;
let context: OffscreenCanvasRenderingContext2D | null = null;

scope.onmessage = ({ data: { id, frame, width, height } }) => {
  try {
    if (!canvas || !context) {
      canvas = new OffscreenCanvas(width, height);
      context = canvas.getContext("2d");
      if (!context) throw new Error("no 2D context for the frame copy");
    } else if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    context.drawImage(frame, 0, 0, width, height);
    const bitmap = canvas.transferToImageBitmap();
    scope.postMessage({ id, bitmap }, [bitmap]);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  } finally {
    frame.close();
  }
};
