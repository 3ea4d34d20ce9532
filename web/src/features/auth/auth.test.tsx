// The account gate with the in-memory cloud: admission cases, the boot and
// profile timers, the live profile, and the reset on a change of account.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import App from "../../App";
import { failCloud, setCloud, type Cloud } from "../../cloud";
import { createMemoryCloud, type MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { useToastStore } from "../../ui/toasts";
import { useRouterStore } from "../../services/router";
import { authErrorText } from "./profile";
import { SIGNED_IN_KEY } from "./sessionHint";

let mem: MemoryCloud;
const realSetTimeout = globalThis.setTimeout;
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(1)));
// Lazily loaded screens arrive on real promises; give them a few turns.
async function findHeading(name: string | RegExp) {
  for (let i = 0; i < 1000; i++) {
    const h = screen.queryByRole("heading", { name });
    if (h) return h;
    await act(async () => void (await new Promise((r) => realSetTimeout(r, 20))));
    await settle();
  }
  throw new Error(`heading "${name}" did not appear`);
}
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

// The home screen and the main layout are lazily loaded modules:
// transforming them the first time takes seconds on a loaded machine, which
// must not count against the tests' own time limits.
beforeAll(async () => {
  await import("../../screens/home");
  await import("../shell/MainLayout");
}, 120_000);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  resetAllStores();
  localStorage.removeItem(SIGNED_IN_KEY);
  mem = createMemoryCloud();
  setCloud(mem);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function member(email: string, profile: Record<string, unknown> | null, verified = true) {
  const uid = mem.auth.addAccount({ email, password: "sifre-123", emailVerified: verified });
  if (profile) await mem.docs.set(`users/${uid}`, { email, ...profile });
  return uid;
}

async function signIn(email: string, password = "sifre-123") {
  fireEvent.change(screen.getByLabelText("E-posta"), { target: { value: email } });
  fireEvent.change(screen.getByLabelText("Şifre"), { target: { value: password } });
  fireEvent.click(screen.getByRole("button", { name: "Giriş yap" }));
  await settle();
  await settle();
}

describe("sign-in and admission", () => {
  it.each([
    ["an unlisted code", "auth/quota-exceeded", "Bir hata oluştu. Lütfen tekrar deneyin."],
    ["no code", undefined, "Bir hata oluştu. Lütfen tekrar deneyin."],
    ["a prototype name", "toString", "Bir hata oluştu. Lütfen tekrar deneyin."],
    ["a wrong password", "auth/wrong-password", "Yanlış şifre."],
  ])("error text for %s", (_n, code, text) => {
    expect(authErrorText(code)).toBe(text);
  });

  it("shows the error of a failed sign-in, then admits a member with the trimmed e-mail", async () => {
    await member("ayse@example.com", { displayName: "Ayşe Yılmaz" });
    render(<App />);
    await settle();
    expect(screen.getByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeTruthy();
    await signIn("ayse@example.com", "yanlis");
    expect(screen.getByRole("alert").textContent).toBe("Geçersiz giriş bilgileri.");
    expect((screen.getByLabelText("E-posta") as HTMLInputElement).value).toBe("ayse@example.com");
    await signIn("  ayse@example.com ");
    expect(screen.getByTestId("main-layout")).toBeTruthy();
    expect(await findHeading(/Bugün neyi araştıralım\?/)).toBeTruthy();
    // The account menu names the signed-in account.
    fireEvent.click(screen.getByRole("button", { name: /Ayşe Yılmaz/ }));
    expect(screen.getByText("ayse@example.com")).toBeTruthy();
    expect(((await mem.docs.get(`users/${mem.auth.currentUser()!.uid}`)).data!.lastLoginAt as { toMillis(): number }).toMillis()).toBeGreaterThan(0);
  });

  it.each([
    ["no profile", null, true, "velorin hesabın yok"],
    ["an open account with an unverified e-mail", { source: "open" }, false, "E-postanı doğrula"],
    ["an open account with a verified e-mail", { source: "open" }, true, null],
    ["an invited account with an unverified e-mail", { source: "invite" }, false, null],
  ])("%s", async (_n, profile, verified, heading) => {
    await member("uye@example.com", profile, verified);
    render(<App />);
    await settle();
    await signIn("uye@example.com");
    await settle();
    if (heading) {
      expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
      expect(screen.queryByTestId("main-layout")).toBeNull();
    } else expect(screen.getByTestId("main-layout")).toBeTruthy();
  });

  it("lets a verified open account in after 'Doğruladım, devam et' reloads", async () => {
    await member("acik@example.com", { source: "open" }, false);
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload });
    render(<App />);
    await settle();
    await signIn("acik@example.com");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Doğruladım, devam et" }));
    await settle();
    expect(screen.getByText(/henüz doğrulanmamış görünüyor/)).toBeTruthy();
    mem.auth.verify("acik@example.com");
    fireEvent.click(screen.getByRole("button", { name: "Doğruladım, devam et" }));
    await settle();
    expect(reload).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Doğrulama e-postasını tekrar gönder" }));
    await settle();
    expect(mem.auth.verificationsSent).toEqual(["acik@example.com"]);
    expect(screen.getByText("Doğrulama e-postası yeniden gönderildi.")).toBeTruthy();
    vi.unstubAllGlobals();
  });
});

describe("timers", () => {
  it("ends loading after 10 s when the authentication state never arrives", async () => {
    const silent: Cloud = { ...mem, auth: { ...mem.auth, currentUser: () => null, onAuthChange: () => () => {} } as unknown as Cloud["auth"] };
    setCloud(silent);
    // A returning member: the spinner shows until the state is known.
    localStorage.setItem(SIGNED_IN_KEY, "1");
    render(<App />);
    await advance(9_999);
    expect(screen.queryByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeNull();
    await advance(1);
    expect(screen.getByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeTruthy();
  });

  it("tries the profile twice with a pause, then lets the account screen report it unreadable", async () => {
    await member("yavas@example.com", { displayName: "Yavaş" });
    render(<App />);
    await settle();
    mem.docs.faults.latencyMs = 600_000;
    await signIn("yavas@example.com");
    // 5 s, 1 s pause, 5 s: loading ends without a profile.
    await advance(10_990);
    expect(screen.queryByRole("heading", { name: "Hesabın yüklenemedi" })).toBeNull();
    await advance(20);
    expect(screen.queryByTestId("main-layout")).toBeNull();
    // The account screen's own read gives up after 8 s.
    await advance(8_000);
    expect(screen.getByRole("heading", { name: "Hesabın yüklenemedi" })).toBeTruthy();
  });

  it("admits on the second attempt after a failed first read", async () => {
    await member("ikinci@example.com", { displayName: "İkinci" });
    render(<App />);
    await settle();
    mem.docs.faults.failNext.set("get", "unavailable");
    await signIn("ikinci@example.com");
    expect(screen.queryByTestId("main-layout")).toBeNull();
    await advance(1_000);
    expect(screen.getByTestId("main-layout")).toBeTruthy();
  });
});

describe("live profile and account change", () => {
  it("ignores a missing profile reported from the cache, and follows the server's word", async () => {
    const uid = await member("canli@example.com", { displayName: "Canlı" }, false);
    render(<App />);
    await settle();
    await signIn("canli@example.com");
    expect(screen.getByTestId("main-layout")).toBeTruthy();
    act(() => mem.docs.pushCacheSnapshot(`users/${uid}`, false));
    await settle();
    expect(screen.getByTestId("main-layout")).toBeTruthy();
    await act(() => mem.docs.delete(`users/${uid}`));
    await settle();
    expect(screen.getByRole("heading", { name: "velorin hesabın yok" })).toBeTruthy();
  });

  it("blocks an admitted account whose profile turns into an unverified open one", async () => {
    const uid = await member("acilan@example.com", { displayName: "Açılan" }, false);
    render(<App />);
    await settle();
    await signIn("acilan@example.com");
    expect(screen.getByTestId("main-layout")).toBeTruthy();
    await act(() => mem.docs.update(`users/${uid}`, { source: "open" }));
    await settle();
    expect(screen.queryByTestId("main-layout")).toBeNull();
    expect(screen.getByRole("heading", { name: "E-postanı doğrula" })).toBeTruthy();
  });

  it("empties every store when the account signs out, before the next account shows", async () => {
    await member("bir@example.com", { displayName: "Bir" });
    await member("iki@example.com", { displayName: "İki" });
    render(<App />);
    await settle();
    await signIn("bir@example.com");
    act(() => {
      useRouterStore.getState().navigate("/dashboard/dava");
      useToastStore.getState().addToast({ type: "info", title: "Birinci hesabın bildirimi" });
    });
    fireEvent.click(screen.getByRole("button", { name: /Bir/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Çıkış yap" }));
    await settle();
    expect(screen.getByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeTruthy();
    expect(useToastStore.getState().toasts).toEqual([]);
    expect(useRouterStore.getState().path).toBe("/dashboard");
    await signIn("iki@example.com");
    expect(await findHeading(/Bugün neyi araştıralım\?/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /İki/ }));
    expect(screen.getByText("iki@example.com")).toBeTruthy();
  });
});

describe("start while the account service's code still loads", () => {
  // Every screen the page showed, in order, without repeats.
  function screensSeen() {
    const seen: string[] = [];
    const look = () => {
      const now = screen.queryByTestId("sign-in") ? "form" : screen.queryByTestId("main-layout") ? "layout" : screen.queryByRole("status") ? "spinner" : "none";
      if (seen[seen.length - 1] !== now) seen.push(now);
    };
    const watcher = new MutationObserver(look);
    watcher.observe(document.body, { childList: true, subtree: true, attributes: true });
    return { seen, look, stop: () => watcher.disconnect() };
  }

  it("shows the form at once; a form sent early waits for the service and signs in, once", async () => {
    await member("erken@example.com", { displayName: "Erken" });
    const signIn = vi.spyOn(mem.auth, "signIn");
    setCloud(null);
    render(<App />);
    await settle();
    expect(screen.getByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("E-posta"));
    fireEvent.change(screen.getByLabelText("E-posta"), { target: { value: "erken@example.com" } });
    fireEvent.change(screen.getByLabelText("Şifre"), { target: { value: "sifre-123" } });
    fireEvent.click(screen.getByRole("button", { name: "Giriş yap" }));
    await advance(5_000);
    expect(screen.getByRole("button", { name: "Giriş yapılıyor…" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(signIn).not.toHaveBeenCalled();
    const watch = screensSeen();
    act(() => setCloud(mem));
    await settle();
    await settle();
    watch.stop();
    expect(screen.getByTestId("main-layout")).toBeTruthy();
    expect(signIn).toHaveBeenCalledTimes(1);
    // The service's first word ("nobody") came while the early attempt ran:
    // the form did not come back in between.
    expect(watch.seen.filter((s) => s === "form").length).toBeLessThanOrEqual(1);
    expect(localStorage.getItem(SIGNED_IN_KEY)).toBe("1");
  });

  it("an early attempt with a wrong password shows the service's error and keeps the form", async () => {
    await member("yanlis@example.com", { displayName: "Yanlış" });
    setCloud(null);
    render(<App />);
    await settle();
    await signIn("yanlis@example.com", "bilinmeyen");
    act(() => setCloud(mem));
    await settle();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Geçersiz giriş bilgileri.");
    expect(screen.getByRole("button", { name: "Giriş yap" })).toBeTruthy();
    expect((screen.getByLabelText("E-posta") as HTMLInputElement).value).toBe("yanlis@example.com");
  });

  it("a returning member sees the spinner, never the form, until the main layout; a sign-out brings the form back next time", async () => {
    await member("donen@example.com", { displayName: "Dönen" });
    await mem.auth.signIn("donen@example.com", "sifre-123");
    localStorage.setItem(SIGNED_IN_KEY, "1");
    setCloud(null);
    const watch = screensSeen();
    render(<App />);
    await settle();
    watch.look();
    expect(screen.getByRole("status")).toBeTruthy();
    act(() => setCloud(mem));
    await settle();
    await settle();
    watch.stop();
    expect(screen.getByTestId("main-layout")).toBeTruthy();
    expect(watch.seen).not.toContain("form");
    await act(() => mem.auth.signOut());
    await settle();
    expect(screen.getByTestId("sign-in")).toBeTruthy();
    expect(localStorage.getItem(SIGNED_IN_KEY)).toBeNull();
  });

  it("a service that fails to load leaves the form with an error for an early attempt", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    setCloud(null);
    render(<App />);
    await settle();
    await signIn("kimse@example.com");
    act(() => failCloud(new Error("chunk failed")));
    await settle();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Bir hata oluştu. Lütfen tekrar deneyin.");
    expect(screen.getByRole("button", { name: "Giriş yap" })).toBeTruthy();
  });
});

