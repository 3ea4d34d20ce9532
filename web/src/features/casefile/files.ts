// The documents a user may attach: accepted types, the size limit, the
// storage extension, the page estimate, and taking files into a list of at
// most ten with the user told what was left out.
export const MAX_FILES = 10;
export const MAX_BYTES = 20 * 1024 * 1024;
export const MAX_PAGES = 200;

export const UPLOAD_TYPES: Record<string, string> = {
  "application/pdf": "PDF",
  "image/jpeg": "JPEG",
  "image/png": "PNG",
  "image/webp": "WebP",
  "image/tiff": "TIFF",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "DOCX",
  "application/x-udf": "UDF",
};

const EXTENSIONS: Record<string, string> = {
  "application/pdf": "pdf",
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/webp": "webp",
  "image/tiff": "tiff",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
  "application/x-udf": "udf",
};

export function fileType(file: { name: string; type: string }): string {
  const name = file.name.toLowerCase();
  if (name.endsWith(".udf")) return "application/x-udf";
  if (name.endsWith(".tif") || name.endsWith(".tiff")) return "image/tiff";
  return file.type;
}

export const storageExtension = (mime: string) => EXTENSIONS[mime] ?? "bin";

// Pages of a document, estimated: a PDF's page objects (else one page per
// 50,000 bytes), a text document one page per 3,000 bytes, an image one.
export function estimatePages(mime: string, size: number, latin1?: string): number {
  if (mime === "application/pdf") {
    const n = latin1 ? (latin1.match(/\/Type\s*\/Page(?!s)/g) ?? []).length : 0;
    return n > 0 ? n : Math.max(1, Math.ceil(size / 50_000));
  }
  if (mime.startsWith("image/")) return 1;
  return Math.max(1, Math.ceil(size / 3_000));
}

export async function readPages(file: File, mime: string): Promise<number> {
  if (mime !== "application/pdf") return estimatePages(mime, file.size);
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return estimatePages(mime, file.size, text);
  } catch {
    return estimatePages(mime, file.size);
  }
}

export interface Taken {
  accepted: File[];
  // The alert for the user, or null.
  alert: string | null;
}

// Takes files into a list that holds `held` already: unknown types, empty
// files and files over the limit are left out with the screen's text (the
// first such text is the alert), the others kept, and beyond ten the first
// ones are kept.
export function takeFiles(
  files: File[],
  held: number,
  texts: { type: (name: string) => string; size: (name: string) => string },
  types: Record<string, string> = UPLOAD_TYPES,
): Taken {
  const refusals: string[] = [];
  const good = files.filter((f) => {
    const why = !types[fileType(f)] ? texts.type(f.name) : f.size > MAX_BYTES ? texts.size(f.name) : f.size === 0 ? `${f.name} okunamadı` : null;
    if (why) refusals.push(why);
    return !why;
  });
  const refused = refusals[0] ?? null;
  if (good.length === 0) return { accepted: [], alert: refused };
  const room = MAX_FILES - held;
  if (room <= 0) return { accepted: [], alert: "En fazla 10 dosya yüklenebilir." };
  if (good.length > room) return { accepted: good.slice(0, room), alert: `En fazla 10 dosya yüklenebilir. ${good.length} dosya seçtiniz, ilk ${room} tanesi eklendi.` };
  return { accepted: good, alert: refused };
}

export async function base64Of(file: File): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

// A new document id, made on the page as the database's own ids are.
export function newRecordId(): string {
  const chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const bytes = crypto.getRandomValues(new Uint8Array(20));
  return Array.from(bytes, (b) => chars[b % chars.length]).join("");
}
