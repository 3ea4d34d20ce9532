// Prints what the lazily loaded readers add to the main script (brotli) and
// the size of their own chunk, against the 10 KB budget. Builds in memory;
// nothing is written. Run: node bench/web/readers-size.mjs
import { createRequire } from "node:module";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync } from "node:zlib";

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../web");
const require = createRequire(join(webDir, "package.json"));
const { build } = await import(require.resolve("vite"));
const react = (await import(require.resolve("@vitejs/plugin-react"))).default;

const tmp = mkdtempSync(join(tmpdir(), "readers-size-"));
const withReaders = join(tmp, "with-readers.tsx");
writeFileSync(
  withReaders,
  `import ${JSON.stringify(join(webDir, "src/main.tsx"))};\n` +
    `import * as readers from ${JSON.stringify(join(webDir, "src/features/readers/lazy.ts"))};\n` +
    `(globalThis as Record<string, unknown>).__readers = readers;\n`,
);

async function sizes(entry) {
  const out = await build({
    configFile: false,
    root: webDir,
    logLevel: "silent",
    plugins: [react()],
    define: { __VZ_VERSION__: JSON.stringify("0.0.0") },
    build: { write: false, rollupOptions: { input: entry }, modulePreload: { polyfill: false } },
  });
  const chunks = (Array.isArray(out) ? out[0] : out).output.filter((o) => o.type === "chunk");
  const br = (code) => brotliCompressSync(Buffer.from(code)).length;
  return {
    main: br(chunks.find((c) => c.isEntry).code),
    lazy: chunks.filter((c) => !c.isEntry).map((c) => ({ name: c.name, raw: c.code.length, br: br(c.code) })),
  };
}

try {
  const base = await sizes(join(webDir, "src/main.tsx"));
  const withIt = await sizes(withReaders);
  const added = withIt.main - base.main;
  console.log(`main script, brotli: ${base.main} B without the readers, ${withIt.main} B with them`);
  console.log(`added to the main script: ${added} B brotli (budget 10240 B: ${added <= 10240 ? "within" : "OVER"})`);
  for (const c of withIt.lazy) console.log(`lazy chunk ${c.name}: ${(c.raw / 1024).toFixed(1)} KB minified, ${(c.br / 1024).toFixed(1)} KB brotli`);
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
