// The keys that bring the launcher back, as the shell could register them: the
// launcher's footer and the Settings both show this. A key another program
// holds is named as such; where the desktop gives applications no global
// shortcut, the tray and a key of the user's own for `dovrin --launcher` are.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listen } from "../../bridge/bridge";
import { api } from "../../bridge/commands";
import type { LauncherShortcut } from "../../bridge/types";

export function launcherShortcutsText(shortcuts: LauncherShortcut[], t: (key: string, options?: Record<string, string>) => string): string {
  const parts: string[] = [];
  for (const s of shortcuts) {
    if (s.status === "registered") parts.push(s.label);
    else if (s.status === "taken") parts.push(t("launcher.shortcutTaken", { key: s.label }));
    else if (s.status === "waiting") parts.push(t("launcher.shortcutWaiting", { key: s.label }));
  }
  if (!shortcuts.some((s) => s.status === "registered")) parts.push(t("launcher.openFromTray"));
  return parts.join(" · ");
}

export function LauncherShortcuts() {
  const { t } = useTranslation();
  const [shortcuts, setShortcuts] = useState<LauncherShortcut[] | null>(null);
  useEffect(() => {
    let live = true;
    const load = () =>
      void api
        .launcherShortcuts()
        .then((answer) => live && setShortcuts(answer))
        .catch(() => live && setShortcuts([]));
    load();
    // A desktop that asks the user to confirm the keys answers later: each
    // showing of the launcher asks again.
    let unlisten: (() => void) | undefined;
    listen("launcher-opened", load)
      .then((stop) => (live ? (unlisten = stop) : stop()))
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);
  if (shortcuts === null) return <span />;
  return <span className="launcher-shortcuts">{launcherShortcutsText(shortcuts, t)}</span>;
}
