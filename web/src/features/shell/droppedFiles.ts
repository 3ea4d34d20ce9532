// The files of the last drop, kept until the document research screen takes
// them.
let slot: File[] | null = null;

export function storeDroppedFiles(files: File[]): void {
  slot = files;
}

export function takeDroppedFiles(): File[] | null {
  const files = slot;
  slot = null;
  return files;
}

const ACCEPTED = /\.(pdf|udf|docx|jpe?g|png|webp|tiff?)$/i;

// Whether a drag carries files of a kind the document research accepts.
export function dragHasAcceptedFiles(dt: Pick<DataTransfer, "files" | "items"> | null): boolean {
  if (!dt) return false;
  if (dt.files && dt.files.length > 0) return Array.from(dt.files).some((f) => ACCEPTED.test(f.name));
  return Array.from(dt.items ?? []).some((i) => i.kind === "file");
}
