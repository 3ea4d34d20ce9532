// The page's command map against the host's own table: the committed dump,
// or the one scripts/test prints from the fresh build (VZ_COMMANDS_DUMP).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { expect, it } from "vitest";

import { commandTable } from "./commands";

interface DumpRow {
  name: string;
  mode: string;
  raw: boolean;
  args: { key: string; kind: string }[];
}

it("matches the host's command table: names, modes, argument keys and kinds", () => {
  const path = process.env.VZ_COMMANDS_DUMP || resolve(__dirname, "commands.json");
  const dump = JSON.parse(readFileSync(path, "utf8")) as DumpRow[];
  const host = Object.fromEntries(
    dump.map((r) => [r.name, { mode: r.mode, raw: r.raw, args: Object.fromEntries(r.args.map((a) => [a.key, a.kind])) }]),
  );
  expect(JSON.parse(JSON.stringify(commandTable))).toEqual(host);
  // Argument order is the host's decoding order; keep it readable the same way.
  for (const r of dump) expect(Object.keys(commandTable[r.name as keyof typeof commandTable].args)).toEqual(r.args.map((a) => a.key));
});
