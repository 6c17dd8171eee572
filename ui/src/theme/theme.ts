// Theme choice: the setting is authoritative, local storage carries it to the
// first frame, `data-theme` on the root applies it.
import { setGlassEffect } from "../bridge/services";

export type ThemeChoice = "system" | "light" | "dark";

export const THEME_STORAGE_KEY = "dovrin.theme";

export function normalizeTheme(value: unknown): ThemeChoice {
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function isDarkTheme(choice: ThemeChoice): boolean {
  if (choice === "dark") return true;
  if (choice === "light") return false;
  return systemPrefersDark();
}

export function applyTheme(choice: ThemeChoice) {
  document.documentElement.setAttribute("data-theme", choice);
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, choice);
  } catch {
    // The attribute is what matters; the stored copy only helps the next start.
  }
}

export function restoreStoredTheme() {
  let stored: string | null;
  try {
    stored = window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    stored = null;
  }
  applyTheme(normalizeTheme(stored));
}

export function mainGlass(dark: boolean) {
  return { cornerRadius: 12, tintColor: dark ? "#211A2A70" : "#F6F3F84D", variant: 16 };
}

export function launcherGlass(dark: boolean) {
  return { cornerRadius: 18, tintColor: dark ? "#211A2AD9" : "#F6F3F8D9", variant: 23 };
}

/**
 * Requests the main window's glass for `choice` now and again on every change
 * of the system's colour scheme; returns the operation that stops listening.
 */
export function followMainGlass(choice: ThemeChoice, request = setGlassEffect): () => void {
  const send = () => void request("main", mainGlass(isDarkTheme(choice))).catch(() => undefined);
  send();
  if (typeof window.matchMedia !== "function") return () => undefined;
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  query.addEventListener("change", send);
  return () => query.removeEventListener("change", send);
}
