// Display texts of conversations, light enough for every account's chat and
// lists.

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

// The compact form of a user text that carries an attached case-file block:
// a clip mark with the file's title, a blank line and the user's question.
export function attachedFileDisplayText(text: string): string {
  const start = text.indexOf("[Bağlı dosya —");
  if (start < 0) return text;
  const endMark = "[Dosyanın sonu]";
  const endAt = text.indexOf(endMark, start);
  const blockEnd = endAt < 0 ? text.length : endAt + endMark.length;
  const block = text.slice(start, blockEnd);
  const titleMatch = /Başlık \/ talep: ([^\n]*)/.exec(block);
  const title = titleMatch?.[1].trim() || "Bağlı dosya";
  let question: string;
  if (text.slice(0, start).trim()) {
    question = text.slice(0, start);
  } else {
    const rest = text.slice(blockEnd);
    const marker = rest.indexOf("Kullanıcının sorusu:");
    question = marker < 0 ? "" : rest.slice(marker + "Kullanıcının sorusu:".length);
  }
  return `📎 ${title}\n\n${question.trim()}`.trim();
}
