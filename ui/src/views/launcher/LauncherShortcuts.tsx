// The keys that bring the launcher back, as the shell could register them: the
// launcher's footer and the Settings both show this. A key another program
// holds is named as such; where no key works, what does on this desktop: the
// tray's Project Search... where a panel shows the tray, and a key of the
// user's own for `dovrin --launcher`, bound where this desktop binds keys.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listen } from "../../bridge/bridge";
import { api } from "../../bridge/commands";
import type { LauncherShortcuts as Shortcuts } from "../../bridge/types";

export function launcherShortcutsText({ shortcuts, desktop, tray }: Shortcuts, t: (key: string, options?: Record<string, string>) => string): string {
  const parts: string[] = [];
  for (const s of shortcuts) {
    if (s.status === "registered") parts.push(s.label);
    else if (s.status === "taken") parts.push(t("launcher.shortcutTaken", { key: s.label }));
    else if (s.status === "waiting") parts.push(t("launcher.shortcutWaiting", { key: s.label }));
    else if (s.status === "unconfirmed") parts.push(t("launcher.shortcutUnconfirmed", { key: s.label }));
  }
  if (!shortcuts.some((s) => s.status === "registered")) {
    const where = t(`launcher.keySettings.${desktop === "" ? "other" : desktop}`);
    parts.push(t(tray ? "launcher.trayOrOwnKey" : "launcher.ownKey", { where }));
  }
  return parts.join(" · ");
}

export function LauncherShortcuts() {
  const { t } = useTranslation();
  const [shortcuts, setShortcuts] = useState<Shortcuts | null>(null);
  useEffect(() => {
    let live = true;
    const load = () =>
      void api
        .launcherShortcuts()
        .then((answer) => live && setShortcuts(answer))
        .catch(() => live && setShortcuts({ shortcuts: [], desktop: "", tray: false }));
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
