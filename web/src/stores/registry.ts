// Every store's reset, called together when the signed-in user changes, so
// one user's data never shows for the next. Each store registers its reset
// once, where it is created.
const resets: Array<() => void> = [];

export function registerReset(reset: () => void): void {
  resets.push(reset);
}

export function resetAllStores(): void {
  for (const reset of resets) reset();
}
