// Requests from the tray and the launcher to the main window.
import type { AppAction, Project } from "../bridge/types";

export interface AppActionDeps {
  navigate: (route: string) => void;
  getProject: (id: number) => Promise<Project>;
  /** Resumes a project; absent until the resume flow exists. */
  resume?: (project: Project) => Promise<unknown>;
  refreshTrayMenu: () => Promise<void>;
}

export async function handleAppAction(action: AppAction, deps: AppActionDeps): Promise<void> {
  if (action.route) deps.navigate(action.route);
  if (action.action !== "resume" || action.projectId === null || action.projectId === undefined) return;
  try {
    const project = await deps.getProject(action.projectId);
    if (!deps.resume) return;
    await deps.resume(project);
    await deps.refreshTrayMenu();
  } catch {
    // Not shown: the run-log drawer shows the run a resume starts.
  }
}
