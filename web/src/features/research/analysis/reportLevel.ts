// The report level ("standart" or "ileri") the user chose last: kept in the
// profile (users/{uid}, field tercihler.raporSeviyesi) and on this device.
import { cloud } from "../../../cloud";
import { readText, writeText } from "../../../services/storage";
import { isJobId } from "../../jobs/jobStore";

export const LEVEL_KEY = "velorin.raporSeviyesi";
export type Level = "standart" | "ileri";
export const asLevel = (v: unknown): Level | null => (v === "standart" || v === "ileri" ? v : null);

// The profile's level, else this device's; anything else counts as none.
export async function loadLevel(uid: string): Promise<Level | null> {
  let fromProfile: unknown = null;
  if (isJobId(uid)) {
    try {
      const t = (await cloud().docs.get(`users/${uid}`)).data?.tercihler;
      fromProfile = t && typeof t === "object" ? (t as Record<string, unknown>).raporSeviyesi : null;
    } catch {
      // The device's value stands in.
    }
  }
  return asLevel(fromProfile) ?? asLevel(readText(LEVEL_KEY));
}

export async function saveLevel(uid: string | null, level: Level): Promise<void> {
  writeText(LEVEL_KEY, level);
  if (!uid || !isJobId(uid)) return;
  try {
    const t = (await cloud().docs.get(`users/${uid}`)).data?.tercihler;
    if (t && typeof t === "object" && (t as Record<string, unknown>).raporSeviyesi === level) return;
    await cloud().docs.update(`users/${uid}`, { "tercihler.raporSeviyesi": level });
  } catch {
    // A preference that did not save is not worth a message.
  }
}
