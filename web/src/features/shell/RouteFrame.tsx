// The frame of every route but the home: a header that drags the window
// (back button, report-type tabs or a title, the "new" button) and the
// screen, loaded lazily, in a scroll container remounted per path.
import { Suspense, useRef, useState } from "react";

import { Spinner } from "../../ui/Spinner";
import { REPORT_TYPES, reportTypeOf } from "./reportTypes";
import { resolveRoute } from "./routes";
import { useRouterStore } from "../../services/router";
import { useOutsidePress } from "../../ui/useOutsidePress";

function OtherMenu({ current }: { current: string | null }) {
  const navigate = useRouterStore((s) => s.navigate);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const others = REPORT_TYPES.slice(4);
  const currentOther = others.find((t) => t.type === current);

  useOutsidePress(ref, open, () => setOpen(false), { escape: true });

  return (
    <div ref={ref} className="relative">
      <button type="button" role="tab" aria-selected={!!currentOther} aria-haspopup="menu" className="zelt-tab" onClick={() => setOpen((o) => !o)}>
        {currentOther?.label ?? "Diğer"}
      </button>
      {open && (
        <div role="menu" className="zelt-menu absolute left-0 top-full mt-1">
          {others.map((t) => (
            <button
              key={t.type}
              type="button"
              role="menuitem"
              className="zelt-menu-item"
              onClick={() => {
                setOpen(false);
                navigate(`/dashboard/reports/${t.type}`, { replace: true });
              }}
            >
              {t.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function RouteFrame() {
  const path = useRouterStore((s) => s.path);
  const navigate = useRouterStore((s) => s.navigate);
  const back = useRouterStore((s) => s.back);
  const kind = reportTypeOf(path);
  const title = path.startsWith("/dashboard/dava") ? "Dosyalar" : path === "/dashboard/dilekce" ? "Dilekçe Yaz" : null;

  return (
    <div className="flex h-full flex-col">
      <header data-zelt-drag-region className="flex h-[52px] shrink-0 items-center gap-2 border-b border-(--color-border) px-3">
        <button type="button" title="Geri" aria-label="Geri" className="zelt-icon-btn" onClick={back}>
          ‹
        </button>
        {kind ? (
          <div role="tablist" aria-label="Rapor türü" className="flex items-center gap-1">
            {REPORT_TYPES.slice(0, 4).map((t) => (
              <button
                key={t.type}
                type="button"
                role="tab"
                aria-selected={t.type === kind.type.type}
                className="zelt-tab"
                onClick={() => navigate(`/dashboard/reports/${t.type}`, { replace: true })}
              >
                {t.label}
              </button>
            ))}
            <OtherMenu current={kind.type.type} />
          </div>
        ) : (
          title && <h1 className="text-sm font-medium">{title}</h1>
        )}
        <div className="flex-1" />
        {kind && kind.type.research && !kind.research && (
          <button type="button" className="zelt-btn-primary" onClick={() => navigate(`/dashboard/search/${kind.type.research}`)}>
            {kind.type.newLabel}
          </button>
        )}
        {path.startsWith("/dashboard/dava") && (
          <button type="button" className="zelt-btn-primary" onClick={() => navigate("/dashboard/search/document")}>
            Yeni dosya araştırması
          </button>
        )}
      </header>
      <div key={path} className="min-h-0 flex-1 overflow-auto">
        <Suspense fallback={<Spinner />}>{resolveRoute(path)}</Suspense>
      </div>
    </div>
  );
}
