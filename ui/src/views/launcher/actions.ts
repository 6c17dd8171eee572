// The launcher's actions on one project. Each either succeeds (the launcher
// then hides) or throws the text to show.
import { api } from "../../bridge/commands";
import type { Project } from "../../bridge/types";
import { t } from "../../i18n";
import { githubPage } from "../../lib/webRemote";
import { webPort } from "../../runs/webPort";
import { portAddress } from "./filter";

export const launcherActionKeys = ["resume", "editor", "terminal", "github", "localhost", "notes", "readme"] as const;
export type LauncherActionKey = (typeof launcherActionKeys)[number];

function orDefault(value: string | undefined, fallback: string): string {
  return value ? value : fallback;
}

export async function runLauncherAction(key: LauncherActionKey, project: Project): Promise<void> {
  switch (key) {
    case "resume":
      return api.dispatchAppAction({ action: "resume", projectId: project.id, route: null });
    case "editor": {
      const settings = await api.getSettings();
      return api.openInEditor(project.localPath, orDefault(settings.defaultEditor, "vscode"));
    }
    case "terminal": {
      const settings = await api.getSettings();
      return api.openInTerminal(project.localPath, orDefault(settings.terminalApp, "Terminal"));
    }
    case "github": {
      const page = githubPage(project.githubUrl);
      if (!page) throw new Error(t("launcher.noGithub"));
      return api.openUrl(page);
    }
    case "localhost": {
      const port = webPort(await api.listProjectPorts(project.id));
      if (!port) throw new Error(t("launcher.noPort"));
      return api.openUrl(portAddress(port));
    }
    case "notes":
    case "readme":
      return api.dispatchAppAction({ action: "navigate", projectId: null, route: `/projects/${project.id}?tab=${key}` });
  }
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
