// HTTP requests made through the host's HTTP client (the page's own fetch
// never reaches the backend from the window). Same contract as fetch: a
// standard Response whose body streams as the host receives it.
export async function hostFetch(_input: RequestInfo | URL, _init?: RequestInit): Promise<Response> {
  throw new Error("HTTP fetch is not available");
}
