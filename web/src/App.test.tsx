import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { expect, it } from "vitest";

import { clientVersion } from "./config/settings";

it("builds the client version from the repository's VERSION file", () => {
  const version = process.env.VZ_VERSION?.trim() || readFileSync(resolve(process.cwd(), "../VERSION"), "utf8").trim();
  expect(clientVersion).toBe(`zelt/${version}`);
});
