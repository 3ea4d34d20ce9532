// A conversation's title in lists: its title, else its last message; a text
// that opens with an attached case file reads "Dosyalı sohbet".
export function conversationDisplayTitle(entry: { title?: string; lastMessage?: string }): string {
  const text = entry.title || entry.lastMessage || "";
  if (text.startsWith("[Bağlı dosya")) return "Dosyalı sohbet";
  return text || "Adsız sohbet";
}

// A conversation of the account made on a desktop with a local engine.
export function isDesktopConversation(c: { source?: unknown } | null | undefined): boolean {
  return c?.source === "desktop-byo";
}

const ENGINE_NAMES: Record<string, string> = { claude: "Claude", codex: "Codex", agy: "Antigravity", grok: "Grok", cursor: "Cursor", opencode: "OpenCode" };
export function engineDisplayName(engine: unknown): string {
  return (typeof engine === "string" && ENGINE_NAMES[engine]) || "kendi aboneliğiniz";
}
