import { useEffect, useRef, type RefObject } from "react";

// Calls `onOutside` when, while `active`, a mouse press lands outside the
// element of `ref` (and, with `escape`, when Escape is pressed): what closes
// a menu or popup that is open.
export function useOutsidePress(
  ref: RefObject<HTMLElement | null>,
  active: boolean,
  onOutside: () => void,
  { escape = false }: { escape?: boolean } = {},
): void {
  const latest = useRef(onOutside);
  latest.current = onOutside;
  useEffect(() => {
    if (!active) return;
    const down = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) latest.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") latest.current();
    };
    document.addEventListener("mousedown", down);
    if (escape) document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", down);
      if (escape) document.removeEventListener("keydown", key);
    };
  }, [ref, active, escape]);
}
