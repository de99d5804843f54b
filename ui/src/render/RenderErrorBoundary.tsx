// The render page's error boundary: logs the failure, sends it to the browser log as
// "render-view", tells the core in image mode, and shows "Render error: <message>".
import { Component, type ReactNode } from "react";
import type { Invoke, SignalTarget } from "./readinessRun";

interface Props {
  invoke: Invoke;
  imageMode: boolean;
  frame(): number;
  target: SignalTarget;
  /** An error raised outside rendering (the renderer policy) shown the same way. */
  error?: Error | null;
  children: ReactNode;
}

export function reportRenderError(error: Error, props: Omit<Props, "children" | "error">): void {
  const detail = error.stack || error.message;
  console.error("[RenderView] React render error:", error);
  const entry = { level: "error", message: `[RenderView] React render error: ${detail}`, windowLabel: "render-view", url: window.location.href, line: null, column: null };
  props.invoke("record_browser_logs", { entries: [entry] }).catch(() => {});
  if (props.imageMode) {
    props.invoke("signal_render_ready", { frame: props.frame(), session: props.target.session, workerId: props.target.workerId, error: `Could not render image: ${error.message}` }).catch(() => {});
  }
}

export class RenderErrorBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };
  private reported: Error | null = null;

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error) {
    this.report(error);
  }

  componentDidMount() {
    if (this.props.error) this.report(this.props.error);
  }

  componentDidUpdate() {
    if (this.props.error) this.report(this.props.error);
  }

  private report(error: Error) {
    if (this.reported === error) return;
    this.reported = error;
    reportRenderError(error, this.props);
  }

  render() {
    const error = this.state.error ?? this.props.error ?? null;
    if (!error) return this.props.children;
    return <div style={{ color: "red", fontFamily: "monospace", padding: 20 }}>Render error: {error.message}</div>;
  }
}
