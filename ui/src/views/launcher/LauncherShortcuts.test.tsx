import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import type { LauncherShortcut } from "../../bridge/types";
import { LauncherShortcuts } from "./LauncherShortcuts";

const altSpace = (status: LauncherShortcut["status"]): LauncherShortcut => ({ shortcut: "Alt+Space", label: "Alt+Space", status, problem: "" });
const superD = (status: LauncherShortcut["status"], label = "Super+Shift+D"): LauncherShortcut => ({
  shortcut: "CommandOrControl+Shift+D",
  label,
  status,
  problem: "",
});

function mount(shortcuts: LauncherShortcut[]) {
  window.history.replaceState(null, "", "/index.html?token=t");
  const bridge = fakeBridge({ launcher_shortcuts: () => ({ json: shortcuts }) });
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
  it("names the keys that registered, a key another program holds, and the way in where none can be had", async () => {
    const cases: Array<[LauncherShortcut[], string]> = [
      [[altSpace("registered"), superD("registered")], "Alt+Space · Super+Shift+D"],
      // Alt+Space held by the window manager (openbox, GNOME, KDE)
      [[altSpace("taken"), superD("registered")], "Alt+Space is held by another program · Super+Shift+D"],
      // Wayland through the portal: the key the desktop bound, and one still being confirmed
      [[altSpace("waiting"), superD("registered", "Meta+Shift+D")], "Alt+Space: waiting for the desktop to confirm it · Meta+Shift+D"],
      [
        [altSpace("waiting"), superD("waiting")],
        "Alt+Space: waiting for the desktop to confirm it · Super+Shift+D: waiting for the desktop to confirm it · Open with Project Search... in the tray menu, or bind a key of your own to dovrin --launcher",
      ],
      // Wayland without the portal
      [
        [altSpace("unavailable"), superD("unavailable")],
        "Open with Project Search... in the tray menu, or bind a key of your own to dovrin --launcher",
      ],
      [
        [altSpace("taken"), superD("taken")],
        "Alt+Space is held by another program · Super+Shift+D is held by another program · Open with Project Search... in the tray menu, or bind a key of your own to dovrin --launcher",
      ],
    ];
    for (const [shortcuts, text] of cases) {
      const { calls } = mount(shortcuts);
      expect(await screen.findByText(text)).toBeTruthy();
      expect(calls.map((c) => c.command)).toContain("launcher_shortcuts");
      cleanup();
    }
  });
});
