// Folding flags kept on the device ("zelt:collapsed:<name>", "1" or "0";
// missing or unreadable means expanded) and the section header that folds.
import { CaretDownIcon } from "@phosphor-icons/react";
import { useCallback, useState } from "react";

import { readText, writeText } from "../../services/storage";

const key = (name: string) => `zelt:collapsed:${name}`;

function read(name: string): boolean {
  return readText(key(name)) === "1";
}

function write(name: string, value: boolean): void {
  writeText(key(name), value ? "1" : "0", { notify: false });
}

export function useCollapsed(name: string): [boolean, () => void, (v: boolean) => void] {
  const [collapsed, setState] = useState(() => read(name));
  const set = useCallback(
    (value: boolean) => {
      setState(value);
      write(name, value);
    },
    [name],
  );
  const toggle = useCallback(
    () =>
      setState((prev) => {
        write(name, !prev);
        return !prev;
      }),
    [name],
  );
  return [collapsed, toggle, set];
}

export function SectionHeader({ title, collapsed, onToggle }: { title: string; collapsed: boolean; onToggle: () => void }) {
  return (
    <button type="button" aria-expanded={!collapsed} className="flex w-full items-center justify-between px-2 py-1 text-xs font-medium text-(--zelt-label)" onClick={onToggle}>
      <span>{title}</span>
      <CaretDownIcon size={12} aria-hidden className={collapsed ? "-rotate-90" : ""} />
    </button>
  );
}
