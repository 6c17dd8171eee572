// The project page's tab list. Every tab key is listed here; only those with
// a view are shown, and later tabs register their view in `tabViews`.
import type { ComponentType } from "react";
import type { Project } from "../../bridge/types";

export interface ProjectTabProps {
  project: Project;
}

export interface ProjectTabItem {
  key: string;
  textKey: string;
}
export interface ProjectTabGroup {
  textKey: string;
  items: ProjectTabItem[];
}
export type ProjectTabEntry = ProjectTabItem | ProjectTabGroup;

export const projectTabs: readonly ProjectTabEntry[] = [
  { key: "overview", textKey: "detail.tabs.overview" },
  {
    textKey: "detail.tabs.code",
    items: [
      { key: "files", textKey: "detail.tabs.files" },
      { key: "readme", textKey: "detail.tabs.readme" },
    ],
  },
  {
    textKey: "detail.tabs.agent",
    items: [
      { key: "ai-config", textKey: "detail.tabs.aiConfig" },
      { key: "agent-sessions", textKey: "detail.tabs.agentSessions" },
    ],
  },
  {
    textKey: "detail.tabs.run",
    items: [
      { key: "terminal", textKey: "detail.tabs.terminal" },
      { key: "launch", textKey: "detail.tabs.launch" },
      { key: "commands", textKey: "detail.tabs.commands" },
    ],
  },
  {
    textKey: "detail.tabs.infra",
    items: [
      { key: "docker", textKey: "detail.tabs.docker" },
      { key: "deploy", textKey: "detail.tabs.deploy" },
    ],
  },
  {
    textKey: "detail.tabs.repo",
    items: [
      { key: "git", textKey: "detail.tabs.git" },
      { key: "sessions", textKey: "detail.tabs.sessions" },
    ],
  },
  { key: "env", textKey: "detail.tabs.env" },
  { key: "notes", textKey: "detail.tabs.notes" },
];

export function isTabGroup(entry: ProjectTabEntry): entry is ProjectTabGroup {
  return "items" in entry;
}

/** The entries whose tabs have a view; a group without any is left out. */
export function shownTabs(hasView: (key: string) => boolean): ProjectTabEntry[] {
  const shown: ProjectTabEntry[] = [];
  for (const entry of projectTabs) {
    if (!isTabGroup(entry)) {
      if (hasView(entry.key)) shown.push(entry);
      continue;
    }
    const items = entry.items.filter((item) => hasView(item.key));
    if (items.length > 0) shown.push({ ...entry, items });
  }
  return shown;
}

/** The tab a "?tab=" value opens: a shown tab's key, else the overview. */
export function tabFromQuery(value: string | null, hasView: (key: string) => boolean): string {
  return value !== null && hasView(value) ? value : "overview";
}

export type TabViews = Record<string, ComponentType<ProjectTabProps>>;
