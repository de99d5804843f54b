// The "render" page: render windows mount the render view instead of any other page. The marker
// element generates no box, so the view keeps its place at the page's top left.
import { RenderView } from "../render/RenderView";

export default function RenderPage() {
  return (
    <main data-framewell-page="render" style={{ display: "contents" }}>
      <RenderView />
    </main>
  );
}
