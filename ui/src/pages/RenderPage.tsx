// The "render" page: render windows mount the render view instead of any other page.
import { RenderView } from "../render/RenderView";

export default function RenderPage() {
  return <RenderView />;
}
