// Catches what a screen throws while rendering, so one broken screen never
// blanks the window: the children give way to a recovery screen with a
// reload button and a ready-made error-report mail. A changed `resetKey`
// (the layout passes the route's path) clears the error, so navigating away
// recovers a crashed screen.
import { WarningIcon } from "@phosphor-icons/react";
import { Component, type ErrorInfo, type ReactNode } from "react";

import { openExternalUrl } from "../../services/opener";
import { useUpdaterStore } from "../updates/store";
import { UpdatePrompt } from "../updates/UpdateViews";
import { errorMailUrl } from "./errorMail";

type Variant = "full" | "pane";

interface Props {
  children: ReactNode;
  resetKey?: unknown;
  variant?: Variant;
}

interface State {
  error: unknown;
  resetKey: unknown;
}

const NO_ERROR = Symbol("none");

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: NO_ERROR, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.resetKey !== state.resetKey ? { error: NO_ERROR, resetKey: props.resetKey } : null;
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[zelt] çizim hatası:", error, info.componentStack);
  }

  render() {
    if (this.state.error === NO_ERROR) return this.props.children;
    return <ErrorFallback error={this.state.error} variant={this.props.variant ?? "full"} />;
  }
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export function ErrorFallback({ error, variant }: { error: unknown; variant: Variant }) {
  const version = useUpdaterStore((s) => s.current);
  const message = messageOf(error);
  const report = () => {
    try {
      void openExternalUrl(errorMailUrl(error, version)).catch(() => {});
    } catch {
      // The report is a courtesy; the screen stays as it is.
    }
  };
  return (
    <div role="alert" className={`relative flex flex-col bg-(--zelt-main) ${variant === "full" ? "min-h-screen" : "h-full min-h-64"}`}>
      <div data-zelt-drag-region className="h-10 shrink-0" />
      <div className="mx-auto flex w-[360px] max-w-full flex-1 flex-col items-center justify-center gap-3 p-4 text-center">
        <WarningIcon size={32} className="text-amber-500" aria-hidden />
        <h2 className="font-serif text-xl">Bir sorun oldu</h2>
        <p className="text-sm text-(--zelt-label)">
          Bu ekran beklenmedik bir hatayla durdu. Yeniden yüklemek çoğu zaman yeter; sürerse bize bildir.
        </p>
        {message && (
          <p className="line-clamp-3 w-full break-words font-mono text-xs text-(--zelt-faint)" title={message}>
            {message}
          </p>
        )}
        <div className="flex gap-2">
          <button type="button" className="zelt-btn-primary" onClick={() => window.location.reload()}>
            Yeniden yükle
          </button>
          <button type="button" className="zelt-btn" onClick={report}>
            Hata bildir
          </button>
        </div>
      </div>
      {version && <p className="pb-3 text-center text-xs text-(--zelt-faint)">Sürüm {version}</p>}
      {variant === "full" && <UpdatePrompt />}
    </div>
  );
}
