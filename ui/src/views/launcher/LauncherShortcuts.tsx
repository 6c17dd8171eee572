// The launcher footer's way back here: the global shortcuts the shell could
// register, or, where none registered (Wayland, keys taken), the tray menu.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isShortcutRegistered } from "../../bridge/services";
import { LAUNCHER_SHORTCUTS } from "../../platform/linuxTerms";

export function LauncherShortcuts() {
  const { t } = useTranslation();
  const [registered, setRegistered] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    void Promise.all(LAUNCHER_SHORTCUTS.map(({ shortcut }) => isShortcutRegistered(shortcut).catch(() => false))).then((answers) => {
      if (live) setRegistered(LAUNCHER_SHORTCUTS.filter((_, i) => answers[i] === true).map(({ label }) => label));
    });
    return () => {
      live = false;
    };
  }, []);
  if (registered === null) return <span />;
  return <span>{registered.length > 0 ? registered.join(" · ") : t("launcher.openFromTray")}</span>;
}
