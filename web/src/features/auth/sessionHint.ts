// Whether an account was signed in when the page last ran. It is read
// before the account service's code has loaded: with no account last time
// the sign-in form shows at once, while a returning member sees the spinner
// until the session is restored, never a flash of the form. The account
// service's own record stays the truth; this only picks the first screen.
import { readText, removeKey, writeText } from "../../services/storage";

export const SIGNED_IN_KEY = "zelt:signed-in";

export function signedInLastTime(): boolean {
  return readText(SIGNED_IN_KEY) === "1";
}

export function rememberSignedIn(signedIn: boolean): void {
  if (signedIn) writeText(SIGNED_IN_KEY, "1", { notify: false });
  else removeKey(SIGNED_IN_KEY);
}
