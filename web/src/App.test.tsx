import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";

import App from "./App";
import { clientVersion } from "./config/settings";

afterEach(cleanup);

it("shows the wordmark and the preparation note", () => {
  render(<App />);
  expect(screen.getByRole("heading", { name: "velorin" })).toBeTruthy();
  expect(screen.getByText("Masaüstü uygulaması hazırlanıyor")).toBeTruthy();
});

it("builds the client version from the repository's VERSION file", () => {
  const version = process.env.VZ_VERSION?.trim() || readFileSync(resolve(process.cwd(), "../VERSION"), "utf8").trim();
  expect(clientVersion).toBe(`zelt/${version}`);
});
