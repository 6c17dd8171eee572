// The dashboard's derived lists, kept apart from the view so they are easy to check.
import type { Id, Project } from "../../bridge/types";
import { inactivityThresholdDays } from "../../lib/constants";
import { daysSince, parseTimestamp } from "../../lib/format";

export const RECENT_LIMIT = 5;

export function recentProjects(projects: readonly Project[]): Project[] {
  return projects
    .filter((p) => parseTimestamp(p.lastWorkedAt) !== null)
    .sort((a, b) => parseTimestamp(b.lastWorkedAt)!.getTime() - parseTimestamp(a.lastWorkedAt)!.getTime())
    .slice(0, RECENT_LIMIT);
}

export function runningProjects(projects: readonly Project[], runningIds: readonly Id[]): Project[] {
  const ids = new Set(runningIds);
  return projects.filter((p) => ids.has(p.id));
}

export interface IdleProject {
  project: Project;
  days: number;
  since: string | null;
}

/** Projects not marked inactive, left idle for at least 30 days, longest idle first. */
export function idleProjects(projects: readonly Project[], now: number = Date.now()): IdleProject[] {
  const idle: IdleProject[] = [];
  for (const project of projects) {
    if (project.status === "inactive") continue;
    const since = project.lastWorkedAt ?? project.updatedAt;
    const days = daysSince(since, now);
    if (days !== null && days >= inactivityThresholdDays[0]) idle.push({ project, days, since });
  }
  return idle.sort((a, b) => b.days - a.days);
}

export function inactivityPeriod(days: number): string {
  if (days >= 365) return "1yr+";
  if (days >= 180) return "180d+";
  if (days >= 90) return "90d+";
  return "30d+";
}
