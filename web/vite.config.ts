/// <reference types="vitest/config" />
// Build of the web interface. The output is a set of static files that the
// host embeds; nothing may be loaded from elsewhere at run time and the entry
// page may hold no inline script or style (the host's content security
// policy allows neither), so inlining is switched off and the final entry
// page is checked after every build.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

import { buildTarget, readHostConfig } from "./scripts/build-target.ts";
import { checkEntryPage } from "./scripts/entry-page.ts";

const target = buildTarget(process.env, readHostConfig(new URL("../src/app/config.h", import.meta.url)));

// A test build may run on the in-memory cloud in place of the emulators
// (VZ_MEMORY_CLOUD=1), seeded from the JSON file VZ_MEMORY_SEED names: the
// browser checks that need no account service, and the demo of scripts/run.
const memoryCloud = target.name === "test" && process.env.VZ_MEMORY_CLOUD === "1";
function memorySeed(): unknown {
  const file = process.env.VZ_MEMORY_SEED?.trim();
  return memoryCloud && file ? JSON.parse(readFileSync(file, "utf8")) : null;
}

// The one version constant: VZ_VERSION when the caller sets it, else the
// repository's VERSION file.
function appVersion(): string {
  const fromEnv = process.env.VZ_VERSION?.trim();
  const version = fromEnv || readFileSync(fileURLToPath(new URL("../VERSION", import.meta.url)), "utf8").trim();
  if (!/^\d+\.\d+\.\d+([-+][0-9A-Za-z.-]+)?$/.test(version)) {
    throw new Error(`VERSION is not a version number: "${version}"`);
  }
  return version;
}

// The in-memory cloud serves tests only: a product bundle that holds it
// fails the build (a memory-cloud test build is the one exception).
function testOnlyGuard(): Plugin {
  return {
    name: "zelt-test-only-guard",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk") continue;
        const bad = Object.keys(chunk.modules).find((id) => (!memoryCloud && /\/src\/cloud\/memory/.test(id)) || /\.test\.tsx?$/.test(id));
        if (bad) this.error(`test-only module in the bundle: ${bad}`);
      }
    },
  };
}

function entryPageGuard(): Plugin {
  return {
    name: "zelt-entry-page-guard",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const page = bundle["index.html"];
      if (!page || page.type !== "asset") this.error("index.html missing from the build");
      const problems = checkEntryPage(String(page.source));
      if (problems.length > 0) this.error(`index.html: ${problems.join("; ")}`);
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), testOnlyGuard(), entryPageGuard()],
  define: {
    __VZ_VERSION__: JSON.stringify(appVersion()),
    __VZ_TARGET__: JSON.stringify(target),
    __VZ_TEST_BUILD__: JSON.stringify(target.name === "test"),
    __VZ_MEMORY_CLOUD__: JSON.stringify(memoryCloud),
    __VZ_MEMORY_SEED__: JSON.stringify(memorySeed()),
  },
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    assetsInlineLimit: 0,
    // The entry page holds one script and one stylesheet only: no preload
    // links in it (the entry script's own imports load with it anyway);
    // lazily loaded chunks still preload what they import.
    modulePreload: { polyfill: false, resolveDependencies: (_file, deps, { hostType }) => (hostType === "html" ? [] : deps) },
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    restoreMocks: true,
    // Generous: the whole suite shares a busy machine with other builds.
    testTimeout: 30_000,
  },
});
