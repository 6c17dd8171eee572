// What the page names on Linux where the design was written for another
// desktop: its keys, its places and its programs. Texts that are translated
// live in the tables of ../i18n; these are the names that stay the same in
// every language.
import { useQuery } from "@tanstack/react-query";
import { homeDir } from "../bridge/services";

/** Example folders for path fields, below the user's home folder. */
export const EXAMPLE_PROJECTS_FOLDER = "~/projects";
export const EXAMPLE_PROJECT_FOLDER = "~/projects/my-app";

/** `path` with a leading "~" replaced by `home` (when known). */
export function expandHome(path: string, home: string | undefined): string {
  if (!home || (path !== "~" && !path.startsWith("~/"))) return path;
  return home.replace(/\/+$/, "") + path.slice(1);
}

/** `path` below the user's real home folder once the native side has named it; "~/…" until then. */
export function useHomePath(path: string): string {
  const home = useQuery({ queryKey: ["homeDir"], queryFn: homeDir, staleTime: Infinity, gcTime: Infinity });
  return expandHome(path, home.data);
}

/**
 * The terminal emulators the native side can start, in its order of
 * preference; "Terminal" starts the first of them that is installed.
 */
export const TERMINAL_APPS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "Terminal", label: "Terminal" },
  { value: "gnome-terminal", label: "GNOME Terminal" },
  { value: "konsole", label: "Konsole" },
  { value: "xfce4-terminal", label: "Xfce Terminal" },
  { value: "kitty", label: "kitty" },
  { value: "alacritty", label: "Alacritty" },
  { value: "wezterm", label: "WezTerm" },
  { value: "foot", label: "foot" },
  { value: "xterm", label: "xterm" },
];
