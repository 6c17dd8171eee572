import { useEffect } from "react";
import { setGlassEffect } from "../bridge/services";
import { launcherGlass, systemPrefersDark } from "../theme/theme";

// The launcher's frame; its contents come with the launcher itself.
export function LauncherView() {
  useEffect(() => {
    void setGlassEffect("launcher", launcherGlass(systemPrefersDark())).catch(() => undefined);
  }, []);
  return <div className="launcher-shell glass launcher-root" data-view="launcher" />;
}
