import type { ComponentType } from "react";
import { BrainCircuitIcon, FolderSearchIcon, GearIcon, LibraryIcon, NetworkIcon, NotebookPenIcon } from "../components/icons";

export interface NavItem {
  path: string;
  labelKey: string;
  Icon: ComponentType<{ size?: number }>;
}
export interface NavGroup {
  titleKey: string | null;
  items: NavItem[];
}

export const navigation: NavGroup[] = [
  {
    titleKey: null,
    items: [
      { path: "/projects", labelKey: "nav.projects", Icon: LibraryIcon },
      { path: "/notes", labelKey: "nav.notes", Icon: NotebookPenIcon },
    ],
  },
  {
    titleKey: "nav.tools",
    items: [
      { path: "/scan", labelKey: "nav.scan", Icon: FolderSearchIcon },
      { path: "/ports", labelKey: "nav.ports", Icon: NetworkIcon },
      { path: "/ai-config", labelKey: "nav.aiConfig", Icon: BrainCircuitIcon },
    ],
  },
  { titleKey: null, items: [{ path: "/settings", labelKey: "nav.settings", Icon: GearIcon }] },
];

/** An item is active on its own path and every path below it. */
export function isActivePath(itemPath: string, current: string): boolean {
  return current === itemPath || current.startsWith(`${itemPath}/`);
}
