import type { TechStack } from "../../bridge/types";

export interface TechGroup {
  category: string;
  entries: TechStack[];
}

/** Groups in the order of their first entry; an empty category is "Other". */
export function groupTechStacks(entries: readonly TechStack[]): TechGroup[] {
  const groups = new Map<string, TechStack[]>();
  for (const entry of entries) {
    const category = entry.category === "" ? "Other" : entry.category;
    const list = groups.get(category);
    if (list) list.push(entry);
    else groups.set(category, [entry]);
  }
  return [...groups].map(([category, list]) => ({ category, entries: list }));
}

const knownCategories = new Set(["language", "package_manager", "framework", "tool", "infra", "database", "Other"]);

export function techCategoryHeading(category: string, t: (key: string) => string): string {
  return knownCategories.has(category) ? t(`detail.techCategories.${category}`) : category;
}

/** Deletion needs the project's name exactly; blanks around the typed text do not count. */
export function deletionAllowed(typed: string, projectName: string): boolean {
  return typed.trim() === projectName;
}
