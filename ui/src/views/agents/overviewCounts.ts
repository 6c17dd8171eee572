// Counting a project's agent config files per selected tool, and the overview's filters.
import type { AiConfigEntry, Project } from "../../bridge/types";

export interface OverviewRow {
  project: Project;
  entries: AiConfigEntry[];
  error: boolean;
}
export type OverviewFilter = "all" | "configured" | "missing";

/** AGENTS.md is shared: it counts for OpenCode besides its own tool. */
export function countsFor(entry: AiConfigEntry, tool: string): boolean {
  return entry.tool === tool || (tool === "OpenCode" && entry.relativePath.toLowerCase().endsWith("agents.md"));
}

export function entriesFor(entries: readonly AiConfigEntry[], tool: string): AiConfigEntry[] {
  return entries.filter((e) => countsFor(e, tool));
}

/** The entries counted for at least one selected tool, each once. */
export function countedEntries(entries: readonly AiConfigEntry[], tools: readonly string[]): AiConfigEntry[] {
  return entries.filter((e) => tools.some((tool) => countsFor(e, tool)));
}

export function overviewStats(rows: readonly OverviewRow[], tools: readonly string[]) {
  let configured = 0,
    files = 0,
    skills = 0;
  for (const row of rows) {
    const counted = countedEntries(row.entries, tools);
    if (counted.length > 0) configured++;
    files += counted.length;
    skills += counted.filter((e) => e.category === "Skills").length;
  }
  return { projects: rows.length, configured, files, skills };
}

export function filterRows(rows: readonly OverviewRow[], tools: readonly string[], search: string, filter: OverviewFilter): OverviewRow[] {
  const query = search.trim().toLowerCase();
  return rows.filter((row) => {
    const { name, description, localPath } = row.project;
    if (query && !`${name} ${description ?? ""} ${localPath}`.toLowerCase().includes(query)) return false;
    if (filter === "all") return true;
    const configured = countedEntries(row.entries, tools).length > 0;
    return filter === "configured" ? configured : !configured;
  });
}

/** Where the overview's tooltip goes: centred on the element, flipped up when below is short. */
export function tooltipPosition(
  rect: { top: number; bottom: number; left: number; width: number },
  viewport: { width: number; height: number },
  hasSummary: boolean,
  items: number,
) {
  const x = Math.min(Math.max(rect.left + rect.width / 2, 160), viewport.width - 160);
  const estimate = 24 + (hasSummary ? 22 : 0) + 18 * items;
  const below = viewport.height - rect.bottom;
  return below < estimate && rect.top > below ? { x, bottom: viewport.height - rect.top + 6 } : { x, top: rect.bottom + 6 };
}
