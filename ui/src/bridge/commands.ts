// One typed call per native command the page uses, and the query-cache keys
// of the reads. Optional arguments left out are omitted from the object.
import { invoke, send } from "./bridge";
import type * as T from "./types";

type Id = T.Id;

/** Drops empty optional texts of a new project. */
function createInput(input: T.ProjectCreateInput): T.ProjectCreateInput {
  const out: Record<string, string> = { name: input.name, localPath: input.localPath };
  for (const key of ["description", "githubUrl", "productionUrl"] as const) {
    const value = input[key];
    if (value !== undefined && value !== "") out[key] = value;
  }
  return out as unknown as T.ProjectCreateInput;
}

export const keys = {
  projects: () => ["projects"] as const,
  project: (id: Id) => ["project", String(id)] as const,
  techStacks: (projectId: Id) => ["techStacks", projectId] as const,
  projectCommands: (projectId: Id) => ["projectCommands", projectId] as const,
  projectPorts: (projectId: Id) => ["projectPorts", projectId] as const,
  allPorts: () => ["allPorts"] as const,
  allTags: () => ["allTags"] as const,
  envVars: (projectId: Id) => ["envVars", projectId] as const,
  notes: (projectId: Id) => ["notes", projectId] as const,
  allNotes: () => ["allNotes"] as const,
  noteImage: (id: Id) => ["noteImage", id] as const,
  sessions: (projectId: Id) => ["sessions", projectId] as const,
  deployments: (projectId: Id) => ["deployments", projectId] as const,
  commandRuns: (projectId: Id) => ["commandRuns", projectId] as const,
  settings: () => ["settings"] as const,
  portUsage: (ports: number[]) => ["portUsage", ports] as const,
  runningProjectIds: () => ["runningProjectIds"] as const,
  projectAnalysis: (path: string) => ["projectAnalysis", path] as const,
  readme: (projectId: Id) => ["readme", projectId] as const,
  gitStatus: (projectId: Id) => ["gitStatus", projectId] as const,
  dockerStatus: () => ["dockerStatus"] as const,
  dockerContainers: (projectId: Id) => ["dockerContainers", projectId] as const,
  indexHtml: (rootPath: string) => ["indexHtml", rootPath] as const,
  fileTree: (rootPath: string, relativePath: string | null) => ["fileTree", rootPath, relativePath] as const,
  filePreview: (rootPath: string, relativePath: string) => ["filePreview", rootPath, relativePath] as const,
  aiConfigPreview: (rootPath: string, relativePath: string) => ["aiConfigPreview", rootPath, relativePath] as const,
  aiConfigFiles: (rootPath: string) => ["aiConfigFiles", rootPath] as const,
  agentSessions: (rootPath: string, tools: string[]) => ["agentSessions", rootPath, tools] as const,
  appVersion: () => ["appVersion"] as const,
  projectAiConfigOverview: () => ["projectAiConfigOverview"] as const,
};

export const api = {
  // Project store
  listProjects: () => invoke<T.Project[]>("list_projects"),
  getProject: (id: Id) => invoke<T.Project>("get_project", { id }),
  createProject: (input: T.ProjectCreateInput) => invoke<T.Project>("create_project", { input: createInput(input) }),
  updateProject: (id: Id, input: T.ProjectUpdateInput) => invoke<void>("update_project", { id, input }),
  deleteProject: (id: Id) => invoke<void>("delete_project", { id }),
  setProjectStatus: (id: Id, status: "active" | "inactive") => invoke<void>("set_project_status", { id, status }),
  setProjectFavorite: (id: Id, isFavorite: boolean) => invoke<void>("set_project_favorite", { id, isFavorite }),
  registerAnalyzedProject: (analysis: T.ProjectAnalysis) => invoke<T.Project>("register_analyzed_project", { analysis }),
  rescanAllProjects: () => invoke<T.RescanSummary>("rescan_all_projects"),
  listTechStacks: (projectId: Id) => invoke<T.TechStack[]>("list_tech_stacks", { projectId }),
  listProjectCommands: (projectId: Id) => invoke<T.ProjectCommand[]>("list_project_commands", { projectId }),
  createProjectCommand: (projectId: Id, input: T.CommandInput) => invoke<Id>("create_project_command", { projectId, input }),
  updateProjectCommand: (id: Id, input: T.CommandInput) => invoke<void>("update_project_command", { id, input }),
  deleteProjectCommand: (id: Id) => invoke<void>("delete_project_command", { id }),
  listProjectPorts: (projectId: Id) => invoke<T.ProjectPort[]>("list_project_ports", { projectId }),
  listAllPorts: () => invoke<Array<[T.ProjectPort, string]>>("list_all_ports"),
  listAllTags: () => invoke<T.Tag[]>("list_all_tags"),
  addProjectTag: (projectId: Id, name: string) => invoke<T.Tag>("add_project_tag", { projectId, name }),
  removeProjectTag: (projectId: Id, tagId: Id) => invoke<void>("remove_project_tag", { projectId, tagId }),
  listProjectEnvVars: (projectId: Id) => invoke<T.ProjectEnvVar[]>("list_project_env_vars", { projectId }),
  syncEnvVars: (projectId: Id, vars: T.DetectedEnvVar[]) => invoke<void>("sync_env_vars", { projectId, vars }),
  listProjectNotes: (projectId: Id) => invoke<T.ProjectNote[]>("list_project_notes", { projectId }),
  listAllNotes: () => invoke<T.NoteWithProject[]>("list_all_notes"),
  createProjectNote: (projectId: Id, title: string, body: string, noteType: string) =>
    invoke<Id>("create_project_note", { projectId, title, body, noteType }),
  updateProjectNote: (id: Id, title: string, body: string, noteType: string) => invoke<void>("update_project_note", { id, title, body, noteType }),
  setProjectNoteCompleted: (id: Id, completed: boolean) => invoke<void>("set_project_note_completed", { id, completed }),
  deleteProjectNote: (id: Id) => invoke<void>("delete_project_note", { id }),
  importNoteImageFromPath: (path: string) => invoke<Id>("import_note_image_from_path", { path }),
  importNoteImageBytes: (mime: string, dataBase64: string) => invoke<Id>("import_note_image_bytes", { mime, dataBase64 }),
  getNoteImage: (id: Id) => invoke<string>("get_note_image", { id }),
  startWorkSession: (projectId: Id) => invoke<Id>("start_work_session", { projectId }),
  endWorkSession: (id: Id, summary: string, nextAction: string, gitDiffSummary: string) =>
    invoke<void>("end_work_session", { id, summary, nextAction, gitDiffSummary }),
  listWorkSessions: (projectId: Id) => invoke<T.WorkSession[]>("list_work_sessions", { projectId }),
  listDeployments: (projectId: Id) => invoke<T.Deployment[]>("list_deployments", { projectId }),
  createDeployment: (projectId: Id, input: T.DeploymentInput) => invoke<Id>("create_deployment", { projectId, input }),
  updateDeployment: (id: Id, input: T.DeploymentInput) => invoke<void>("update_deployment", { id, input }),
  deleteDeployment: (id: Id) => invoke<void>("delete_deployment", { id }),
  listCommandRuns: (projectId: Id, limit: number) => invoke<T.CommandRun[]>("list_command_runs", { projectId, limit }),
  getSettings: () => invoke<T.Settings>("get_settings"),
  setSetting: (key: string, value: string) => invoke<void>("set_setting", { key, value }),
  createBackup: (appVersion: string) => invoke<string>("create_backup", { appVersion }),
  restoreBackup: (json: string) => invoke<T.RestoreSummary>("restore_backup", { json }),

  // Project analysis and developer tools
  checkPort: (port: number) => invoke<T.PortUsage>("check_port", { port }),
  listUsedPorts: (ports: number[]) => invoke<T.PortUsage[]>("list_used_ports", { ports }),
  killProcessByPid: (pid: number) => invoke<void>("kill_process_by_pid", { pid }),
  generateEnvExample: (path: string) => invoke<string>("generate_env_example", { path }),
  isDangerousCommand: (command: string) => invoke<boolean>("is_dangerous_command", { command }),
  // The caller's object goes through unchanged.
  runCommand: (args: T.RunCommandArgs) => invoke<Id>("run_command", args as unknown as Record<string, unknown>),
  stopProcess: (runId: Id) => invoke<void>("stop_process", { runId }),
  getRunningProcesses: () => invoke<T.RunningInfo[]>("get_running_processes"),
  getRunOutput: (runId: Id) => invoke<T.RunOutput>("get_run_output", { runId }),
  getRunningProjectIds: () => invoke<Id[]>("get_running_project_ids"),
  scanDirectory: (basePath: string, maxDepth: number) => invoke<T.ScanCandidate[]>("scan_directory", { basePath, maxDepth }),
  analyzeProject: (path: string) => invoke<T.ProjectAnalysis>("analyze_project", { path }),
  readReadme: (path: string) => invoke<string | null>("read_readme", { path }),
  runDiagnostics: (projectId: Id) => invoke<T.DiagnosticItem[]>("run_diagnostics", { projectId }),
  getGitStatus: (path: string) => invoke<T.GitStatus>("get_git_status", { path }),
  getGitDiffSummary: (path: string) => invoke<string>("get_git_diff_summary", { path }),
  checkDockerStatus: () => invoke<boolean>("check_docker_status"),
  dockerComposeUp: (path: string) => invoke<string>("docker_compose_up", { path }),
  dockerComposeDown: (path: string) => invoke<string>("docker_compose_down", { path }),
  dockerComposeLogs: (path: string) => invoke<string>("docker_compose_logs", { path }),
  listDockerContainers: (path: string) => invoke<T.DockerContainer[]>("list_docker_containers", { path }),
  openInFinder: (path: string) => invoke<void>("open_in_finder", { path }),
  openInEditor: (path: string, editor: string) => invoke<void>("open_in_editor", { path, editor }),
  openInTerminal: (path: string, terminalApp: string) => invoke<void>("open_in_terminal", { path, terminalApp }),
  copyToClipboard: (text: string) => invoke<void>("copy_to_clipboard", { text }),
  openTerminalWithCommand: (path: string, terminalApp: string, command: string) =>
    invoke<void>("open_terminal_with_command", { path, terminalApp, command }),
  openUrl: (url: string) => invoke<void>("open_url", { url }),
  projectHasIndexHtml: (rootPath: string) => invoke<boolean>("project_has_index_html", { rootPath }),
  openIndexHtml: (rootPath: string) => invoke<void>("open_index_html", { rootPath }),

  // Application shell
  closeLauncher: () => invoke<void>("close_launcher"),
  launcherReady: (show?: number) => invoke<number>("launcher_ready", show === undefined ? {} : { show }),
  launcherShortcuts: () => invoke<T.LauncherShortcuts>("launcher_shortcuts"),
  dispatchAppAction: (action: T.AppAction) => invoke<void>("dispatch_app_action", { action }),
  refreshTrayMenu: () => invoke<void>("refresh_tray_menu"),

  // Native terminal host: the rectangle is spread into the arguments.
  showEmbeddedTerminal: (projectId: Id, workingDirectory: string, rect: T.TerminalRect) =>
    invoke<void>("show_embedded_terminal", { projectId, workingDirectory, x: rect.x, y: rect.y, width: rect.width, height: rect.height }),
  hideEmbeddedTerminal: (projectId: Id) => invoke<void>("hide_embedded_terminal", { projectId }),
  resetEmbeddedTerminal: (projectId: Id) => invoke<void>("reset_embedded_terminal", { projectId }),
  embeddedTerminalFrame: (projectId: Id) => invoke<string>("embedded_terminal_frame", { projectId }),
  pageFrameDrawn: (id: number) => invoke<void>("page_frame_drawn", { id }),

  // Project files and agent sessions; the root is sent as null, never "".
  listDirectory: (rootPath: string, relativePath: string | null) =>
    invoke<T.FileTreeEntry[]>("list_directory", { rootPath, relativePath: relativePath === "" ? null : relativePath }),
  readProjectFile: (rootPath: string, relativePath: string) => invoke<T.FilePreview>("read_project_file", { rootPath, relativePath }),
  readProjectFileBytes: (rootPath: string, relativePath: string) =>
    send("read_project_file_bytes", { kind: "json", args: { rootPath, relativePath } }) as Promise<Uint8Array>,
  readAiConfigFile: (rootPath: string, relativePath: string) => invoke<T.FilePreview>("read_ai_config_file", { rootPath, relativePath }),
  listAiConfigFiles: (rootPath: string) => invoke<T.AiConfigEntry[]>("list_ai_config_files", { rootPath }),
  createAiConfigFile: (rootPath: string, relativePath: string, content: string) =>
    invoke<void>("create_ai_config_file", { rootPath, relativePath, content }),
  listAgentSessions: (rootPath: string, tools: string[]) => invoke<T.AgentSessionOverview>("list_agent_sessions", { rootPath, tools }),
};
