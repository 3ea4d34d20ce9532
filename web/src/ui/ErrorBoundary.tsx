import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  variant: "full" | "pane";
  resetKey?: unknown;
  children: ReactNode;
}

// Catches what a screen throws while rendering, so one broken screen never
// blanks the window. The pane variant starts over when its key changes (the
// route's path).
export class ErrorBoundary extends Component<Props, { error: Error | null; key: unknown }> {
  state = { error: null as Error | null, key: this.props.resetKey };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  static getDerivedStateFromProps(props: Props, state: { error: Error | null; key: unknown }) {
    return props.resetKey !== state.key ? { error: null, key: props.resetKey } : null;
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("[zelt] ekran hatası:", error, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div role="alert" className={`flex flex-col items-center justify-center gap-3 p-8 text-center ${this.props.variant === "full" ? "h-full" : "min-h-64"}`}>
        <h2 className="font-serif text-xl">Bir şeyler ters gitti</h2>
        <p className="text-sm text-(--zelt-label)">{this.state.error.message}</p>
        <button type="button" className="zelt-btn" onClick={() => window.location.reload()}>
          Yeniden yükle
        </button>
      </div>
    );
  }
}
