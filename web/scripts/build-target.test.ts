import { describe, expect, it } from "vitest";

import { buildTarget } from "./build-target.ts";

const header = `
inline constexpr std::string_view default_website_url = "https://site.example";
inline constexpr std::string_view default_api_url = "https://api.site.example";
`;

describe("build target", () => {
  it("takes the product origins from the host's defaults", () => {
    const t = buildTarget({}, header);
    expect(t).toMatchObject({ name: "product", apiBaseUrl: "https://api.site.example", websiteBaseUrl: "https://site.example" });
    expect(t.authEmulatorUrl).toBeNull();
  });

  it("points a test build at loopback services only", () => {
    const env = {
      VZ_WEB_TARGET: "test",
      VELORIN_ZELT_API_URL: "http://127.0.0.1:4100/",
      VELORIN_ZELT_WEBSITE_URL: "http://127.0.0.1:4101",
      VZ_AUTH_EMULATOR: "http://127.0.0.1:4102",
      VZ_FIRESTORE_EMULATOR: "http://127.0.0.1:4103",
    };
    expect(buildTarget(env, header)).toMatchObject({
      apiBaseUrl: "http://127.0.0.1:4100",
      authEmulatorUrl: "http://127.0.0.1:4102",
      firestoreEmulatorHost: "127.0.0.1:4103",
      storageEmulatorHost: null,
    });
  });

  it.each([
    ["https://api.velorin.ai"],
    ["http://localhost:4100"],
    ["http://127.0.0.1.evil.example:4100"],
    [""],
  ])("refuses %j as a test origin", (api) => {
    expect(() =>
      buildTarget({ VZ_WEB_TARGET: "test", VELORIN_ZELT_API_URL: api, VELORIN_ZELT_WEBSITE_URL: "http://127.0.0.1:1" }, header),
    ).toThrow(/127\.0\.0\.1/);
  });

  it("takes the staff accounts from VZ_STAFF_EMAILS only, empty by default", () => {
    expect(buildTarget({}, header).staffEmails).toEqual([]);
    expect(buildTarget({ VZ_STAFF_EMAILS: " av@a.example, ,b@b.example " }, header).staffEmails).toEqual(["av@a.example", "b@b.example"]);
  });

  it("refuses an unknown target", () => {
    expect(() => buildTarget({ VZ_WEB_TARGET: "staging" }, header)).toThrow(/VZ_WEB_TARGET/);
  });
});
