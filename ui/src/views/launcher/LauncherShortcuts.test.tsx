import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import type { LauncherShortcut, LauncherShortcuts } from "../../bridge/types";
import { LauncherShortcuts as LauncherShortcutsText } from "./LauncherShortcuts";

const altSpace = (status: LauncherShortcut["status"]): LauncherShortcut => ({ shortcut: "Alt+Space", label: "Alt+Space", status, problem: "" });
const superD = (status: LauncherShortcut["status"], label = "Super+Shift+D"): LauncherShortcut => ({
  shortcut: "CommandOrControl+Shift+D",
  label,
  status,
  problem: "",
});

function mount(answer: LauncherShortcuts) {
  window.history.replaceState(null, "", "/index.html?token=t");
  const bridge = fakeBridge({ launcher_shortcuts: () => ({ json: answer }) });
  render(
    <I18nextProvider i18n={i18n}>
      <LauncherShortcutsText />
    </I18nextProvider>,
  );
  return bridge;
}

beforeEach(() => initI18n("en"));
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const gnomeKey = "Bind a key to dovrin --launcher in Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts";

describe("LauncherShortcuts", () => {
  it("names the keys that registered, a key another program holds, and what works on the desktop where none does", async () => {
    const cases: Array<[LauncherShortcut[], LauncherShortcuts["desktop"], boolean, string]> = [
      [[altSpace("registered"), superD("registered")], "", true, "Alt+Space · Super+Shift+D"],
      // Alt+Space held by the window manager (openbox, GNOME, KDE)
      [[altSpace("taken"), superD("registered")], "gnome", false, "Alt+Space is held by another program · Super+Shift+D"],
      // Wayland through the portal: the key the desktop bound, and one still being confirmed
      [[altSpace("waiting"), superD("registered", "Meta+Shift+D")], "kde", true, "Alt+Space: waiting for the desktop to confirm it · Meta+Shift+D"],
      [
        [altSpace("waiting"), superD("waiting")],
        "kde",
        true,
        "Alt+Space: waiting for the desktop to confirm it · Super+Shift+D: waiting for the desktop to confirm it · Open with Project Search... in the tray menu, or bind a key to dovrin --launcher in System Settings › Keyboard › Shortcuts › Add New › Command or Script",
      ],
      // KDE's portal that never confirmed them
      [
        [altSpace("unconfirmed"), superD("unconfirmed")],
        "kde",
        true,
        "Alt+Space: not confirmed by the desktop · Super+Shift+D: not confirmed by the desktop · Open with Project Search... in the tray menu, or bind a key to dovrin --launcher in System Settings › Keyboard › Shortcuts › Add New › Command or Script",
      ],
      // Wayland without the portal, and no panel that shows the tray
      [[altSpace("unavailable"), superD("unavailable")], "gnome", false, gnomeKey],
      [
        [altSpace("unavailable"), superD("unavailable")],
        "sway",
        false,
        "Bind a key to dovrin --launcher in sway's config (bindsym $mod+Shift+d exec dovrin --launcher)",
      ],
      [[altSpace("unavailable"), superD("unavailable")], "", false, "Bind a key to dovrin --launcher in the desktop's keyboard settings"],
      [
        [altSpace("taken"), superD("taken")],
        "",
        true,
        "Alt+Space is held by another program · Super+Shift+D is held by another program · Open with Project Search... in the tray menu, or bind a key to dovrin --launcher in the desktop's keyboard settings",
      ],
    ];
    for (const [shortcuts, desktop, tray, text] of cases) {
      const { calls } = mount({ shortcuts, desktop, tray });
      expect(await screen.findByText(text)).toBeTruthy();
      if (!tray) expect(text).not.toMatch(/tray/i);
      expect(calls.map((c) => c.command)).toContain("launcher_shortcuts");
      cleanup();
    }
  });
});
