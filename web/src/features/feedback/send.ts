// Sending one feedback message: the record first, then each screenshot in
// order (a failing one is skipped), then the service is told without
// waiting. Only the record's write can fail the send.
import { authHeaders } from "../../api/client";
import { cloud, serverTimestamp } from "../../cloud";
import { apiBaseUrl } from "../../config/settings";
import { compressImage } from "./compressImage";
import type { FeedbackCategory } from "./store";

export interface FeedbackMessage {
  uid: string;
  email: string;
  displayName: string;
  category: FeedbackCategory;
  text: string;
  page: string;
  images: Blob[];
}

export function feedbackPage(version: string, path: string): string {
  return `zelt${version ? ` v${version}` : ""} · ${path}`;
}

export async function sendFeedback(m: FeedbackMessage, compress: (b: Blob) => Promise<Blob> = compressImage): Promise<string> {
  const text = m.text.trim();
  const docs = cloud().docs;
  const id = await docs.add("feedback", {
    userId: m.uid,
    email: m.email,
    displayName: m.displayName,
    category: m.category,
    text,
    page: m.page,
    read: false,
    lastSender: "user",
    lastMessagePreview: Array.from(text).slice(0, 200).join(""),
    lastMessageAt: serverTimestamp(),
    createdAt: serverTimestamp(),
  });
  const stored: string[] = [];
  for (const [i, image] of m.images.entries()) {
    try {
      const jpeg = await compress(image);
      const path = `users/${m.uid}/feedback/${id}/shot_${i}.jpg`;
      await cloud().storage.upload(path, new Uint8Array(await jpeg.arrayBuffer()), "image/jpeg");
      stored.push(path);
    } catch (e) {
      console.error("Screenshot upload error:", e);
    }
  }
  if (stored.length > 0) {
    try {
      await docs.update(`feedback/${id}`, { screenshots: stored });
    } catch (e) {
      // The message itself is stored; only the pictures' list is missing.
      console.error("Screenshot upload error:", e);
    }
  }
  void notify({ message: text, page: m.page, category: m.category });
  return id;
}

async function notify(body: { message: string; page: string; category: string }): Promise<void> {
  try {
    await fetch(`${apiBaseUrl}/feedback/notify`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...(await authHeaders()) },
      body: JSON.stringify(body),
    });
  } catch {
    // The service reads the record anyway; the note only hurries it.
  }
}
