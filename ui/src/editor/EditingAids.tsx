// The editing aids of the editor's preview (never drawn in render windows).
import type { Overlay } from "./savedState";

export interface EditingAidsProps {
  overlays: Overlay[];
  width: number;
  height: number;
  selectedOverlayId: number | null;
  setSelectedOverlayId(id: number | null): void;
  changeOverlay(id: number, patch: Partial<Overlay> | ((overlay: Overlay) => Overlay)): void;
  onMockupPress?(event: React.PointerEvent, hitOrder: Overlay[]): void;
}

export function EditingAids(_props: EditingAidsProps) {
  return null;
}
