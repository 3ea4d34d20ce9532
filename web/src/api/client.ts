// The backend API client convention: apiBaseUrl + path, the signed-in
// user's ID token as a bearer token, JSON bodies and replies, and errors as
// Turkish sentences ready for display.

// Headers of an authenticated call; fails with "Kullanıcı girişi yapılmamış"
// when no user is signed in.
export async function authHeaders(): Promise<Record<string, string>> {
  throw new Error("Kullanıcı girişi yapılmamış");
}

export function apiErrorText(_body: unknown, fallback: string): string {
  return fallback;
}
