import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import { LauncherShortcuts } from "./LauncherShortcuts";

function mount(registered: string[]) {
  window.history.replaceState(null, "", "/index.html?token=t");
  const bridge = fakeBridge({
    "plugin:global-shortcut|is_registered": (call) => ({
      json: registered.includes((call.body as { shortcut: string }).shortcut),
    }),
  });
  render(
    <I18nextProvider i18n={i18n}>
      <LauncherShortcuts />
    </I18nextProvider>,
  );
  return bridge;
}

beforeEach(() => initI18n("en"));
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("LauncherShortcuts", () => {
  it("names the shortcuts that registered, and the tray menu where none did", async () => {
    const cases: Array<[string[], string]> = [
      [["Alt+Space", "CommandOrControl+Shift+D"], "Alt+Space · Ctrl+Shift+D"],
      [["CommandOrControl+Shift+D"], "Ctrl+Shift+D"], // Alt+Space taken by the window manager
      [[], "Open from the tray menu: Project Search..."], // Wayland
    ];
    for (const [registered, text] of cases) {
      const { calls } = mount(registered);
      expect(await screen.findByText(text)).toBeTruthy();
      expect(calls.map((c) => c.command)).toEqual(["plugin:global-shortcut|is_registered", "plugin:global-shortcut|is_registered"]);
      cleanup();
    }
  });
});
