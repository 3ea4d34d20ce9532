// A button that opens the system's file chooser and hands over the chosen
// files (the input is emptied, so the same file can be chosen again).
import { useRef, type ReactNode } from "react";

export function FileChooser({ accept, disabled, className, onFiles, marker, children }: { accept: string; disabled?: boolean; className: string; onFiles: (files: File[]) => void; marker: string; children: ReactNode }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className={className} disabled={disabled} onClick={() => input.current?.click()}>
        {children}
      </button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        accept={accept}
        {...{ [`data-${marker}`]: "" }}
        onChange={(e) => {
          onFiles(Array.from(e.target.files ?? []));
          e.target.value = "";
        }}
      />
    </>
  );
}
