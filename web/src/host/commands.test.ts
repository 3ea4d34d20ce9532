// The page's command map against the host's own table: the committed dump,
// or the one scripts/test prints from the fresh build (VZ_COMMANDS_DUMP).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { expect, it } from "vitest";

import { commandTable, type ByoStatus, type ClaudeEventPayload, type ClaudeModel, type CodexModel, type EngineStatus, type HostEvents, type LocalDataReport, type TurnEventPayload } from "./commands";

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

// The result and event types against the host's own serialisers and
// emitters: the committed dump, or the fresh one (VZ_SHAPES_DUMP).
it("names every key the host puts in the status and model results and in the engine events", () => {
  const path = process.env.VZ_SHAPES_DUMP || resolve(__dirname, "shapes.json");
  const dump = JSON.parse(readFileSync(path, "utf8")) as { results: Record<string, string[]>; events: Record<string, string[]> };
  // One sample of each typed shape, written with exactly the declared keys.
  const status: EngineStatus = { found: false, path: null, version: null, logged_in: false, error: null };
  const byo: ByoStatus = { ...status, auth_method: null, email: null, subscription: null };
  const model: ClaudeModel = { id: "", label: "", description: null, efforts: [] };
  const claudeEvent: ClaudeEventPayload = { conv: "", line: null, exited: true };
  const turnEvent: TurnEventPayload = { ...claudeEvent, code: null, stderr: null };
  expect([...dump.results.byo_status].sort()).toEqual(Object.keys(byo).sort());
  expect(dump.results.claude_models).toEqual(Object.keys(model));
  for (const cmd of ["agy_status", "codex_status", "cursor_status", "grok_status", "opencode_status"]) {
    expect(dump.results[cmd], cmd).toEqual(expect.arrayContaining(Object.keys(status)));
  }
  const codexModel: CodexModel = { slug: "", name: "", description: null, default_effort: null, efforts: [] };
  expect(dump.results.codex_models).toEqual(Object.keys(codexModel));
  const report: LocalDataReport = { removed: [], skipped: [] };
  for (const cmd of ["local_conv_delete", "local_data_wipe"]) expect(dump.results[cmd], cmd).toEqual(Object.keys(report));
  expect(dump.events["byo-event"].sort()).toEqual(Object.keys(claudeEvent).sort());
  for (const name of ["agy-event", "codex-event", "cursor-event", "grok-event", "opencode-event"] satisfies (keyof HostEvents)[]) {
    expect(dump.events[name].sort(), name).toEqual(Object.keys(turnEvent).sort());
  }
});
