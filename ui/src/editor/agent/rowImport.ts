// Rows of another project brought into the open document, as the Import Timeline Rows dialog
// brings them: the chosen rows (all when none are named) appended below the document's rows.
import type { EditorDocument } from "../document/savedState";
import { NO_ROWS, readProjectRows, type ReadDeps } from "../timeline/projectRows";
import type { Size } from "../timeline/timelineInsert";
import { TransferReceiver } from "../transfer/transferReceiver";

export interface RowImportDeps extends ReadDeps {
  label: string;
  bundle: string | null;
  document(): EditorDocument | null;
  canvas(doc: EditorDocument): Size;
}

/** The document with the rows imported; nothing is changed here. Throws with the dialog's texts. */
export async function withImportedRows(deps: RowImportDeps, sourcePath: string, rows: number[] | null): Promise<EditorDocument> {
  const doc = deps.document();
  if (!doc) throw new Error("no project is open in this editor");
  const read = await readProjectRows(sourcePath, deps.bundle, doc.compositionFps, deps);
  const chosen = read.rows.filter((r) => rows === null || rows.includes(r.row));
  if (!chosen.length) throw new Error(NO_ROWS);
  const receiver = new TransferReceiver({ ...deps, commit: () => {}, dropAt: () => ({ frame: 0, row: null }) });
  const result = await receiver.appendRows(doc, chosen.flatMap((r) => r.overlays), read.sourceFps, read.sourceDimensions, crypto.randomUUID());
  if (!result.ok) throw new Error(result.error);
  return result.state;
}
