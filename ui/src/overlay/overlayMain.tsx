import { createRoot } from "react-dom/client";
import { readOverlayQuery } from "./overlayQuery";
import SelectionOverlayPage from "./SelectionOverlayPage";

createRoot(document.getElementById("root")!).render(<SelectionOverlayPage query={readOverlayQuery(window.location.search)} />);
