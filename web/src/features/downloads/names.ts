// Pure helpers of the download glue: the fallback name and data: decoding.

export const FALLBACK_NAME = "indirilen-dosya";
export const DATA_URL_ERROR = "data: adresi çözülemedi";

// The name of an anchor download whose `download` attribute is empty: the
// address's last path segment when it ends in "." and 2 to 5 letters or
// digits, else "indirilen-dosya" (".pdf" added for a PDF).
export function fallbackName(href: string, contentType: string): string {
  let segment = "";
  try {
    const path = href.split(/[?#]/, 1)[0];
    segment = decodeURIComponent(path.slice(path.lastIndexOf("/") + 1));
  } catch {
    segment = "";
  }
  if (/\.[A-Za-z0-9]{2,5}$/.test(segment)) return segment;
  return contentType.toLowerCase() === "application/pdf" ? `${FALLBACK_NAME}.pdf` : FALLBACK_NAME;
}

// The bytes and media type of a data: address; throws DATA_URL_ERROR when
// it cannot be decoded.
export function decodeDataUrl(href: string): { bytes: Uint8Array; type: string } {
  const comma = href.indexOf(",");
  if (!/^data:/i.test(href) || comma < 0) throw DATA_URL_ERROR;
  const header = href.slice(5, comma);
  const payload = href.slice(comma + 1);
  const type = header.split(";", 1)[0].trim() || "application/octet-stream";
  const base64 = header
    .split(";")
    .slice(1)
    .some((p) => p.trim().toLowerCase() === "base64");
  try {
    if (base64) {
      const bin = atob(decodeURIComponent(payload).replace(/\s+/g, ""));
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return { bytes, type };
    }
    return { bytes: percentBytes(payload), type };
  } catch {
    throw DATA_URL_ERROR;
  }
}

// Percent-decoding to bytes (not to text): "%FF" is the byte 0xFF.
function percentBytes(s: string): Uint8Array {
  const out: number[] = [];
  const enc = new TextEncoder();
  for (let i = 0; i < s.length; i++) {
    if (s[i] === "%") {
      const hex = s.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) throw DATA_URL_ERROR;
      out.push(parseInt(hex, 16));
      i += 2;
    } else {
      const cp = s.codePointAt(i)!;
      const ch = String.fromCodePoint(cp);
      out.push(...enc.encode(ch));
      i += ch.length - 1;
    }
  }
  return new Uint8Array(out);
}

// The file name of a saved path: its last "/"-separated segment.
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
