import { afterEach, describe, expect, it, vi } from "vitest";
import { applyTheme, followMainGlass, isDarkTheme, normalizeTheme, restoreStoredTheme } from "./theme";

function systemDark(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    flip(next: boolean) {
      query.matches = next;
      listeners.forEach((l) => l());
    },
    listeners,
  };
}

afterEach(() => vi.unstubAllGlobals());

describe("theme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["blue", "system"],
    [undefined, "system"],
    ["", "system"],
  ])("normalises %j to %s", (value, expected) => expect(normalizeTheme(value)).toBe(expected));

  it("applies the choice to the root and remembers it", () => {
    applyTheme("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(window.localStorage.getItem("dovrin.theme")).toBe("dark");
  });

  it("restores a stored value, and system for an unknown one", () => {
    window.localStorage.setItem("dovrin.theme", "blue");
    restoreStoredTheme();
    expect(document.documentElement.dataset.theme).toBe("system");
    window.localStorage.setItem("dovrin.theme", "dark");
    restoreStoredTheme();
    expect(document.documentElement.dataset.theme).toBe("dark");
  });

  it("restores system when the storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    restoreStoredTheme();
    expect(document.documentElement.dataset.theme).toBe("system");
    vi.restoreAllMocks();
  });

  it("follows the system only under system", () => {
    systemDark(true);
    expect(isDarkTheme("system")).toBe(true);
    expect(isDarkTheme("light")).toBe(false);
    systemDark(false);
    expect(isDarkTheme("system")).toBe(false);
    expect(isDarkTheme("dark")).toBe(true);
  });

  it("re-requests the main glass when the system scheme changes, and stops when replaced", async () => {
    const system = systemDark(false);
    const request = vi.fn(() => Promise.resolve());
    const stop = followMainGlass("system", request);
    system.flip(true);
    expect(request.mock.calls.map((c) => (c as unknown[])[1])).toEqual([
      { cornerRadius: 12, tintColor: "#F6F3F84D", variant: 16 },
      { cornerRadius: 12, tintColor: "#211A2A70", variant: 16 },
    ]);
    stop();
    expect(system.listeners.size).toBe(0);

    const light = vi.fn(() => Promise.resolve());
    followMainGlass("light", light);
    system.flip(true);
    expect(light.mock.calls.every((c) => ((c as unknown[])[1] as { tintColor: string }).tintColor === "#F6F3F84D")).toBe(true);
  });
});
