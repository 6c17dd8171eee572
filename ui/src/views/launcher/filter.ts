// Which projects the launcher lists for a search text.
import type { Project } from "../../bridge/types";

export const LAUNCHER_LIMIT = 12;

/** Active projects in the store's order whose texts contain the trimmed query, at most 12. */
export function filterLauncherProjects(projects: readonly Project[], query: string): Project[] {
  const q = query.trim().toLowerCase();
  const matches = (p: Project) =>
    [p.name, p.description, p.localPath, p.framework, p.primaryLanguage].some((field) => (field ?? "").toLowerCase().includes(q));
  return projects.filter((p) => p.status !== "inactive" && (q === "" || matches(p))).slice(0, LAUNCHER_LIMIT);
}

/** The selection kept inside a list of `count` rows. */
export function clampSelection(selection: number, count: number): number {
  return Math.max(0, Math.min(selection, count - 1));
}

/** The address of a port: its own url, else plain http on the local host. */
export function portAddress(port: { port: number; url: string | null }): string {
  return port.url ? port.url : `http://localhost:${port.port}`;
}
