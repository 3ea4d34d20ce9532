// The API client as the bench page sees it: a signed-in user with a fixed
// token (the fake service does not check it).
export async function authHeaders(): Promise<Record<string, string>> {
  return { Authorization: "Bearer bench" };
}

export function apiErrorText(_body: unknown, fallback: string): string {
  return fallback;
}
