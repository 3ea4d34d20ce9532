// Up to two initials of a display name (or e-mail), upper-cased with
// Turkish rules ("ilker ışık" -> "İI"); "·" when there is nothing.
export function initials(name: string): string {
  const letters = name
    .split(/\s+/)
    .filter(Boolean)
    .map((part) => Array.from(part)[0])
    .slice(0, 2)
    .join("");
  return letters ? letters.toLocaleUpperCase("tr") : "·";
}
