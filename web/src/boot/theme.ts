// The theme choice ("zelt:theme"): light, dark or following the system.
// A device preference, so it survives a change of account.
import { create } from "zustand";

export type ThemeChoice = "light" | "dark" | "system";
export const THEME_KEY = "zelt:theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function parseThemeChoice(value: string | null | undefined): ThemeChoice {
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

function storedChoice(): ThemeChoice {
  try {
    return parseThemeChoice(window.localStorage.getItem(THEME_KEY));
  } catch {
    return "system";
  }
}

function systemDark(): boolean {
  try {
    return window.matchMedia?.(DARK_QUERY).matches ?? false;
  } catch {
    return false;
  }
}

export function isDark(choice: ThemeChoice, prefersDark: boolean): boolean {
  return choice === "dark" || (choice === "system" && prefersDark);
}

export function applyTheme(choice: ThemeChoice): void {
  const dark = isDark(choice, systemDark());
  const root = document.documentElement;
  root.classList.toggle("dark", dark);
  root.dataset.theme = dark ? "dark" : "light";
  root.style.colorScheme = dark ? "dark" : "light";
}

interface ThemeState {
  choice: ThemeChoice;
  set: (choice: ThemeChoice) => void;
}

export const useThemeStore = create<ThemeState>((set) => ({
  choice: storedChoice(),
  set: (choice) => {
    try {
      window.localStorage.setItem(THEME_KEY, choice);
    } catch {
      // A storage that refuses writes keeps the choice for this run only.
    }
    applyTheme(choice);
    set({ choice });
  },
}));

export function followSystemTheme(): void {
  applyTheme(useThemeStore.getState().choice);
  try {
    window.matchMedia?.(DARK_QUERY).addEventListener("change", () => applyTheme(useThemeStore.getState().choice));
  } catch {
    // Without media queries the stored choice stays applied.
  }
}
