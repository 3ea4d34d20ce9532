// Settings compiled into the web bundle: the one source of the page's
// origins. Every backend request is `apiBaseUrl` + path; the other origins
// and addresses are read by the screens that need them. The application
// version comes from the repository's VERSION file, and the origins from
// the build target (scripts/build-target.ts: the product build takes the
// host's own defaults, a test build points at services on 127.0.0.1).

export const appVersion: string = __VZ_VERSION__;

// Value of the "X-Velorin-Client" header on backend requests.
export const clientVersion = `zelt/${appVersion}`;

export const buildName: "product" | "test" = __VZ_TARGET__.name;
export const apiBaseUrl: string = __VZ_TARGET__.apiBaseUrl;
export const websiteBaseUrl: string = __VZ_TARGET__.websiteBaseUrl;

// Test builds only: the account services' emulators (null in the product).
export const emulators = {
  authUrl: __VZ_TARGET__.authEmulatorUrl,
  firestoreHost: __VZ_TARGET__.firestoreEmulatorHost,
  storageHost: __VZ_TARGET__.storageEmulatorHost,
} as const;
export const mcpEndpointUrl = "https://mcp.velorin.ai/mcp";
export const journalPlatformBaseUrl = "https://dergipark.org.tr";
// The national thesis centre, whose PDF and record pages open in-app.
export const thesisCentreHost = "tez.yok.gov.tr";
export const supportEmail = "destek@velorin.ai";
// The service's storage host: the host fetches its files itself
// (`download_url`; the host's own setting has the same value).
export const storageDownloadHost = "firebasestorage.googleapis.com";

// Outside pages the connect dialog opens: Claude's connector pages and the
// download pages of the clients that can be installed from the web.
export const connectPages = {
  claudeDirectory: "https://claude.ai/directory/velorin",
  claudeSettings: "https://claude.ai/settings/connectors",
  download: {
    cursor: "https://cursor.com/download",
    vscode: "https://code.visualstudio.com/download",
    agy: "https://antigravity.google/download",
    opencode: "https://opencode.ai/download",
  },
} as const;

// Vendors' install pages named in the local engines' "not installed" texts.
export const engineInstallPages = {
  claude: "https://docs.anthropic.com/en/docs/claude-code/setup",
  agy: connectPages.download.agy,
  cursor: "https://cursor.com/cli",
  grok: "https://x.ai/cli",
  opencode: "https://opencode.ai/docs",
} as const;

// Vendor pages and addresses the usage panel opens or names.
export const enginePanelPages = {
  chatgptDownload: "https://chatgpt.com/download",
  cursorDashboard: "cursor.com/dashboard",
  grokInstallScript: "https://x.ai/cli/install.sh",
  grokSite: "grok.com",
} as const;

// Account e-mails allowed the staff tools (local engines, connect dialog,
// model override). Compared exactly, letter case included. Empty unless the
// build sets VZ_STAFF_EMAILS.
export const staffEmails: readonly string[] = __VZ_TARGET__.staffEmails ?? [];

// When set, only staff accounts are offered the advanced ("İleri düzey")
// report level under a chat answer.
export const ileriStaffOnly: boolean = false;

export interface FirebaseWebConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  storageBucket: string;
  messagingSenderId: string;
  appId: string;
}

// The cloud project's public web configuration. These are placeholders until
// the project's own values are filled in; the web API key of a Firebase web
// app is public by design (access is governed by the project's rules).
// A test build uses a "demo-" project, which the emulators serve without any
// real project behind it.
export const firebaseConfig: Readonly<FirebaseWebConfig> = Object.freeze({
  apiKey: "AIzaSyPlaceholder-velorin-zelt-00000000",
  authDomain: "velorin-placeholder.firebaseapp.com",
  projectId: buildName === "test" ? "demo-velorin-zelt" : "velorin-placeholder",
  storageBucket: "velorin-placeholder.firebasestorage.app",
  messagingSenderId: "000000000000",
  appId: "1:000000000000:web:0000000000000000000000",
});

// The official case-law portal: a decision's page is this origin, "/ictihat/"
// and the decision's id.
export const caseLawPortalOrigin = "https://karararama.yargitay.gov.tr";
// The search page of Google Scholar, for the further-reading suggestions.
export const scholarSearchUrl = "https://scholar.google.com/scholar";
