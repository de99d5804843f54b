import { createRoot } from "react-dom/client";
import CameraShellPage from "./CameraShellPage";
import { readCameraShellQuery } from "./overlayQuery";

createRoot(document.getElementById("root")!).render(<CameraShellPage query={readCameraShellQuery(window.location.search)} />);
