// Filtering, sorting and the tag list of the projects page.
import type { Project, Tag } from "../../bridge/types";

export type StatusFilter = "all" | "active" | "inactive";
export type ProjectSort = "lastWorkedAt" | "name" | "createdAt";
export type ProjectView = "grid" | "list";

export const projectSorts: readonly ProjectSort[] = ["lastWorkedAt", "name", "createdAt"];

export function isProjectSort(value: unknown): value is ProjectSort {
  return value === "lastWorkedAt" || value === "name" || value === "createdAt";
}

export function isProjectView(value: unknown): value is ProjectView {
  return value === "grid" || value === "list";
}

function nameCompare(language: string): (a: string, b: string) => number {
  if (language === "ja") {
    const collator = new Intl.Collator("ja");
    return collator.compare;
  }
  return (a, b) => (a < b ? -1 : a > b ? 1 : 0);
}

/** Every tag found on any project, once per id, sorted by name. */
export function collectTags(projects: readonly Project[], language: string): Tag[] {
  const byId = new Map<number, Tag>();
  for (const p of projects) for (const tag of p.tags) if (!byId.has(tag.id)) byId.set(tag.id, tag);
  const compare = nameCompare(language);
  return [...byId.values()].sort((a, b) => compare(a.name, b.name));
}

export interface ProjectFilter {
  searchText: string;
  statusFilter: StatusFilter;
  tagFilter: ReadonlySet<number>;
}

function matchesSearch(project: Project, needle: string): boolean {
  const fields = [project.name, project.description, project.localPath, project.framework, project.primaryLanguage];
  return fields.some((field) => (field ?? "").toLowerCase().includes(needle));
}

export function filterProjects(projects: readonly Project[], { searchText, statusFilter, tagFilter }: ProjectFilter): Project[] {
  const needle = searchText.toLowerCase();
  return projects.filter(
    (p) =>
      (statusFilter === "all" || p.status === statusFilter) &&
      (tagFilter.size === 0 || p.tags.some((tag) => tagFilter.has(tag.id))) &&
      (needle === "" || matchesSearch(p, needle)),
  );
}

function descendingText(a: string, b: string): number {
  return a < b ? 1 : a > b ? -1 : 0;
}

/** Favourites first, then by the chosen order; ties keep the given order. */
export function sortProjects(projects: readonly Project[], sort: ProjectSort, language: string): Project[] {
  const compareNames = nameCompare(language);
  const byChoice = (a: Project, b: Project): number => {
    if (sort === "name") return compareNames(a.name, b.name);
    if (sort === "createdAt") return descendingText(a.createdAt ?? "", b.createdAt ?? "");
    if (a.lastWorkedAt && b.lastWorkedAt) return descendingText(a.lastWorkedAt, b.lastWorkedAt);
    if (a.lastWorkedAt) return -1;
    if (b.lastWorkedAt) return 1;
    return 0;
  };
  return [...projects].sort((a, b) => Number(b.isFavorite) - Number(a.isFavorite) || byChoice(a, b));
}

/** "Re-scanned 5 · updated 3 · skipped 2 (path missing)". */
export function rescanMessage(scanned: number, updated: number, skipped: number): string {
  const text = `Re-scanned ${scanned} · updated ${updated}`;
  return skipped > 0 ? `${text} · skipped ${skipped} (path missing)` : text;
}
