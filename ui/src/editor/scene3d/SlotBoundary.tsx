// Keeps a failing part of the scene (a prop, a background) from taking the scene down: the part is
// left out and its error handed on once. A new `retryKey` (other settings) tries the part again.
import { Component, type ReactNode } from "react";

interface SlotProps {
  onError?(error: unknown): void;
  retryKey?: unknown;
  children?: ReactNode;
}

export class SlotBoundary extends Component<SlotProps, { failed: boolean; key: unknown }> {
  state = { failed: false, key: this.props.retryKey };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  static getDerivedStateFromProps(props: SlotProps, state: { failed: boolean; key: unknown }) {
    return props.retryKey === state.key ? null : { failed: false, key: props.retryKey };
  }
  componentDidCatch(error: unknown) {
    (this.props.onError ?? ((e: unknown) => console.warn("[MockupScene3D] scene part left out:", e)))(error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}
