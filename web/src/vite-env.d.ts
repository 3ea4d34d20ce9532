/// <reference types="vite/client" />

// The application version, defined by the build from the VERSION file.
declare const __VZ_VERSION__: string;

// The origins of this build (product or test), defined by the build; see
// scripts/build-target.ts.
declare const __VZ_TARGET__: {
  name: "product" | "test";
  apiBaseUrl: string;
  websiteBaseUrl: string;
  authEmulatorUrl: string | null;
  firestoreEmulatorHost: string | null;
  storageEmulatorHost: string | null;
  staffEmails: string[];
};

// True in a test build only; code behind it is left out of the product.
declare const __VZ_TEST_BUILD__: boolean;
// Test builds on the in-memory cloud only (VZ_MEMORY_CLOUD=1), with its seed.
declare const __VZ_MEMORY_CLOUD__: boolean;
declare const __VZ_MEMORY_SEED__: unknown;
