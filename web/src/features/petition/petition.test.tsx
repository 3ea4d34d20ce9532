// The petition writer on the in-memory cloud and a backend on 127.0.0.1:
// the chat's hand-over, the 10-character rule, and the job followed to the
// editor address when its output names no case file.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { MemoryCloud } from "../../cloud/memory";
import * as opener from "../../services/opener";
import { useRouterStore } from "../../services/router";
import { resetAllStores } from "../../stores/registry";
import { AuthProvider } from "../auth/AuthProvider";
import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import { PREFILL_KEY } from "../jobs/NextStepCard";
import { signedInCloud } from "../research/testCloud";
import { PetitionScreen } from "./PetitionScreen";

let mem: MemoryCloud;
let server: TestServer;

beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  server.handle((_req, res) => {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ job_id: "akis-1" }));
  });
});
afterEach(async () => {
  cleanup();
  resetAllStores();
  await server.close();
});

it("takes the chat's text once, refuses 9 characters, and opens the editor for a job without a case file", async () => {
  const opened = vi.spyOn(opener, "openExternalUrl").mockResolvedValue();
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  sessionStorage.setItem(PREFILL_KEY, "Kiracı kirayı ödemiyor.");
  useRouterStore.getState().navigate("/dashboard/dilekce?from=chat");
  const { container, getByRole, getByText } = render(
    <AuthProvider>
      <PetitionScreen />
    </AuthProvider>,
  );
  const box = getByRole("textbox", { name: "Durumunu anlat" }) as HTMLTextAreaElement;
  expect(box.value).toBe("Kiracı kirayı ödemiyor.");
  expect(sessionStorage.getItem(PREFILL_KEY)).toBeNull();
  getByText("Sohbetten aktarıldı — eksikleri tamamlayıp belgelerinizi ekleyebilirsiniz.");

  const submit = getByRole("button", { name: "Dilekçe Yaz" }) as HTMLButtonElement;
  fireEvent.change(box, { target: { value: "  123456789  " } });
  expect(submit.disabled).toBe(true);
  fireEvent.change(box, { target: { value: "1234567890" } });
  expect(submit.disabled).toBe(false);

  fireEvent.click(submit);
  await waitFor(() => server.seen.length === 1, "the petition flow request", 15_000);
  expect(JSON.parse(server.seen[0].body)).toMatchObject({ text: "1234567890", storage_paths: [], project_id: null, include_doctrine: false });
  await act(async () => void (await mem.docs.set("jobs/akis-1", { status: "processing", progress: { stage: "analyzing_done", topics_count: 3 } })));
  await waitFor(() => container.textContent!.includes("3 hukuki konu çıkarıldı"), "the stage list", 15_000);
  await act(async () => void (await mem.docs.set("jobs/akis-1", { status: "completed", output: {} })));
  await waitFor(() => opened.mock.calls.length === 1, "the editor address", 15_000);
  expect(opened.mock.calls[0][0]).toMatch(/\/dashboard\/editor\?petitionJobId=akis-1$/);
  expect(alert).not.toHaveBeenCalled();
}, 60_000);

it("shows a failed job's message and goes back to the form", async () => {
  const { getByRole, findByText } = render(
    <AuthProvider>
      <PetitionScreen />
    </AuthProvider>,
  );
  fireEvent.change(getByRole("textbox", { name: "Durumunu anlat" }), { target: { value: "Kiracı altı aydır ödemiyor." } });
  fireEvent.click(getByRole("button", { name: "Dilekçe Yaz" }));
  await waitFor(() => server.seen.length === 1, "the petition flow request", 15_000);
  await act(async () => void (await mem.docs.set("jobs/akis-1", { status: "failed", error: "Kota doldu" })));
  await findByText("Kota doldu", undefined, { timeout: 15_000 });
  getByRole("button", { name: "Dilekçe Yaz" });
}, 60_000);
