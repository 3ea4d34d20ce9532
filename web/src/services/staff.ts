// Staff accounts get the staff tools (local engines, the connect dialog,
// the model override, the advanced report when it is staff-only).
import { staffEmails } from "../config/settings";

// Compared exactly, letter case included; no e-mail is no staff account.
export function isStaffAccount(email: unknown): boolean {
  return typeof email === "string" && email !== "" && staffEmails.includes(email);
}
