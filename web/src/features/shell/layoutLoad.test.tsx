// The member's layout is not loaded while the sign-in form only sits on
// screen: it loads once the user starts to sign in.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import App from "../../App";
import { setCloud } from "../../cloud";
import { createMemoryCloud } from "../../cloud/memory";
import { SIGNED_IN_KEY } from "../auth/sessionHint";

const loads = vi.hoisted(() => ({ count: 0 }));
vi.mock("./MainLayout", () => {
  loads.count++;
  return { MainLayout: () => <p>ana görünüm</p> };
});

afterEach(cleanup);

const turns = (n: number) => act(async () => { for (let i = 0; i < n; i++) await new Promise((r) => setTimeout(r, 10)); });

it("loads the member's layout when the form is first typed into, not before", async () => {
  localStorage.removeItem(SIGNED_IN_KEY);
  setCloud(createMemoryCloud());
  render(<App />);
  await turns(20);
  expect(screen.getByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeTruthy();
  expect(loads.count).toBe(0);
  fireEvent.input(screen.getByLabelText("E-posta"), { target: { value: "a" } });
  for (let i = 0; i < 100 && loads.count === 0; i++) await turns(1);
  expect(loads.count).toBe(1);
});
