// Keeps a failing part of the scene (a prop, a background) from taking the scene down: the part is
// left out and its error handed on once.
import { Component, type ReactNode } from "react";

export class SlotBoundary extends Component<{ onError?(error: unknown): void; children?: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    (this.props.onError ?? ((e: unknown) => console.warn("[MockupScene3D] scene part left out:", e)))(error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}
