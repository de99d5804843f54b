// Each page of index.html as its own lazily loaded chunk.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { PageId } from "./pageChoice";

export const PAGES: Record<PageId, LazyExoticComponent<ComponentType>> = {
  render: lazy(() => import("../pages/RenderPage")),
  "file-browser": lazy(() => import("../pages/FileBrowserPage")),
  settings: lazy(() => import("../pages/RecordingSettingsPage")),
  "recording-destination": lazy(() => import("../pages/RecordingDestinationPage")),
  editor: lazy(() => import("../pages/EditorPage")),
  welcome: lazy(() => import("../pages/WelcomePage")),
  "ai-setup": lazy(() => import("../pages/AiSetupPage")),
  "ai-agent": lazy(() => import("../pages/AiAgentPage")),
  "capture-widget": lazy(() => import("../pages/CaptureWidgetPage")),
};
