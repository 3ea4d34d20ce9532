import { useEffect, useState, type ReactNode } from "react";

import { prefetchHostVersion } from "../../host/version";

export function useHostVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void prefetchHostVersion().then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function VersionLine() {
  const version = useHostVersion();
  return <p className="text-xs text-(--zelt-faint)">{version ? `Sürüm ${version}` : "\u00a0"}</p>;
}

// The frame of the screens before the main layout.
export function AuthFrame({ icon, title, children }: { icon: string; title: string; children: ReactNode }) {
  return (
    <div className="relative flex h-full flex-col items-center justify-center bg-(--zelt-main) px-4">
      <div data-zelt-drag-region className="absolute inset-x-0 top-0 h-10" />
      <div className="flex w-[360px] max-w-full flex-col items-center gap-4 text-center">
        <div aria-hidden className="flex h-12 w-12 items-center justify-center rounded-full bg-(--zelt-tile) text-xl">
          {icon}
        </div>
        <h1 className="font-serif text-2xl">{title}</h1>
        {children}
      </div>
      <div className="absolute bottom-4">
        <VersionLine />
      </div>
    </div>
  );
}
