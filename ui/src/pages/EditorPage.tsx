// The editor window: takes the window's payload and shows the project, or the error view.
import { lazy, Suspense, useEffect, useState } from "react";
import { currentWindow } from "../api";
import { benchMark, clearBenchMarks } from "../editor/benchMarks";
import { takeEditorPayload, type EditorPayload } from "../editor/document/payload";
import { EDITOR_PAGE } from "../editor/editorPageStyle";

const EditorSession = lazy(() => import("../editor/EditorSession"));

const spinner = <div style={EDITOR_PAGE} aria-busy="true" />;

export default function EditorPage() {
  const editorId = new URLSearchParams(window.location.search).get("editorId") ?? "";
  const [payload, setPayload] = useState<EditorPayload | null | undefined>(undefined);

  useEffect(() => {
    let live = true;
    clearBenchMarks();
    benchMark("editorMounted");
    void takeEditorPayload(editorId).then((p) => live && setPayload(p));
    return () => {
      live = false;
    };
  }, [editorId]);

  if (payload === undefined) return spinner;
  if (payload === null) {
    return (
      <main data-framewell-page="editor" style={{ background: "#1a1a1a", color: "#eee", padding: 32 }}>
        <h1>Couldn't load the editor</h1>
        <p>{`No payload for editor window "${editorId}". It may have been closed already.`}</p>
        <button type="button" onClick={() => void currentWindow().close()}>Close Window</button>
      </main>
    );
  }
  return (
    <Suspense fallback={spinner}>
      <EditorSession payload={payload} />
    </Suspense>
  );
}
