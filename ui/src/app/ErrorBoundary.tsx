// Root error boundary of index.html pages. A render window shows the crash report in place of the
// page; other windows open the crash dialog and show nothing, or show the report when the dialog
// cannot be opened, so the window never stays blank without a word.
import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from "react";
import { buildCrashReport } from "./crashReport";
import { openCrashDialogOnce } from "./crashDialog";

export const CRASH_TEXT_STYLE: CSSProperties = {
  margin: 0,
  padding: 16,
  height: "100vh",
  boxSizing: "border-box",
  overflow: "auto",
  whiteSpace: "pre-wrap",
  fontFamily: "monospace",
  fontSize: 12,
  color: "#ff6b6b",
  background: "#111",
};

interface Props {
  /** Render windows show the report in place of the page. */
  renderWindow: boolean;
  children: ReactNode;
}

interface State {
  failed: boolean;
  report: string | null;
  showReport: boolean;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, report: null, showReport: false };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const report = buildCrashReport(error, info.componentStack);
    window.__FRAMEWELL_REPORT_ERROR__?.(error, { componentStack: info.componentStack });
    if (this.props.renderWindow) {
      this.setState({ report, showReport: true });
      return;
    }
    this.setState({ report });
    void openCrashDialogOnce(report).then((opened) => {
      if (!opened) this.setState({ showReport: true });
    });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    if (!this.state.showReport || this.state.report === null) return null;
    return (
      <pre data-framewell-crash-report="" style={CRASH_TEXT_STYLE}>
        {this.state.report}
      </pre>
    );
  }
}

/** Resets a failed page: the reload's rejected calls are not reported for 3000 ms. */
export function reloadAfterCrash(): void {
  window.__FRAMEWELL_SUPPRESS_RELOAD_IPC_REJECTION__?.(3000);
  window.location.reload();
}
