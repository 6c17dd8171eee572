// Records exchanged with the native side, with the keys the native side writes.

export type Id = number;

export interface Tag {
  id: Id;
  name: string;
}

export interface Project {
  id: Id;
  name: string;
  description: string;
  localPath: string;
  status: string;
  primaryLanguage: string;
  framework: string;
  packageManager: string;
  githubUrl: string;
  productionUrl: string;
  stagingUrl: string;
  adminUrl: string;
  lastWorkedAt: string | null;
  createdAt: string;
  updatedAt: string;
  archivedAt: string | null;
  isFavorite: boolean;
  isGitRepository: boolean;
  hasGitRemote: boolean;
  tags: Tag[];
}

export interface ProjectCommand {
  id: Id;
  projectId: Id;
  name: string;
  command: string;
  workingDirectory: string | null;
  commandType: string;
  description: string;
  sortOrder: number;
  isDefault: boolean;
  stopOnFailure: boolean;
  requireConfirmation: boolean;
}

export interface ProjectPort {
  id: Id;
  projectId: Id;
  port: number;
  protocol: string;
  label: string;
  url: string;
  required: boolean;
}
export interface TechStack {
  id: Id;
  projectId: Id;
  name: string;
  version: string;
  category: string;
  detected: boolean;
}
export interface ProjectEnvVar {
  id: Id;
  projectId: Id;
  key: string;
  description: string;
  required: boolean;
  source: string;
  isSet: boolean;
}
export interface ProjectNote {
  id: Id;
  projectId: Id;
  title: string;
  body: string;
  noteType: string;
  completedAt: string | null;
  createdAt: string;
  updatedAt: string;
}
export interface NoteWithProject extends ProjectNote {
  projectName: string;
}
export interface WorkSession {
  id: Id;
  projectId: Id;
  startedAt: string;
  endedAt: string | null;
  summary: string | null;
  nextAction: string | null;
  gitDiffSummary: string | null;
}
export interface CommandRun {
  id: Id;
  projectId: Id;
  commandId: Id | null;
  sessionId: Id | null;
  command: string;
  status: string;
  stdout: string;
  stderr: string;
  exitCode: number | null;
  startedAt: string;
  endedAt: string | null;
}
export interface Deployment {
  id: Id;
  projectId: Id;
  provider: string;
  productionUrl: string;
  stagingUrl: string;
  dashboardUrl: string;
  deployCommand: string;
  notes: string;
  lastDeployedAt: string | null;
}

export interface DetectedEnvVar {
  key: string;
  required: boolean;
  source: string;
  isSet: boolean;
}
export interface ProjectAnalysis {
  name: string;
  localPath: string;
  primaryLanguage: string;
  framework: string;
  packageManager: string;
  githubUrl: string;
  description: string;
  hasReadme: boolean;
  techStacks: Array<{ name: string; version: string; category: string }>;
  suggestedCommands: Array<{ name: string; command: string; commandType: string }>;
  envVars: DetectedEnvVar[];
  ports: number[];
  docker: {
    hasDockerfile: boolean;
    composeFile: string | null;
    services: Array<{ name: string; image: string; ports: string[] }>;
    dbServices: string[];
  };
  databases: string[];
}
export interface ScanCandidate {
  path: string;
  name: string;
  hasGit: boolean;
  hasPackageJson: boolean;
  hasDocker: boolean;
  hasReadme: boolean;
  alreadyRegistered: boolean;
  hint: string;
  /** Its path is not UTF-8: shown with replacement characters, never registered. */
  pathNotUtf8: boolean;
}
export interface DiagnosticItem {
  key: string;
  label: string;
  level: string;
  detail: string;
}
export interface RescanSummary {
  scanned: number;
  updated: number;
  skipped: string[];
}
export interface RestoreSummary {
  tables: number;
  rows: number;
}
export interface PortUsage {
  port: number;
  inUse: boolean;
  processName: string;
  pid: number | null;
  cwd: string | null;
}
export interface GitStatus {
  isRepo: boolean;
  branch: string;
  remoteUrl: string;
  uncommittedCount: number;
  lastCommitAt: string;
  lastCommitMessage: string;
  ahead: number;
  behind: number;
  hasStash: boolean;
  uncommittedFiles: string[];
}
export interface DockerContainer {
  id: string;
  name: string;
  image: string;
  status: string;
  state: string;
  ports: string;
}
export interface FileTreeEntry {
  name: string;
  relativePath: string;
  absolutePath: string;
  isDirectory: boolean;
  isSymlink: boolean;
}
export interface FilePreview {
  content: string | null;
  size: number;
  truncated: boolean;
  binary: boolean;
  secretsMasked: boolean;
}
export interface AiConfigEntry {
  name: string;
  relativePath: string;
  category: string;
  tool: string;
}
export interface AgentSession {
  id: string;
  tool: string;
  title: string;
  preview: string;
  createdAt: string;
  updatedAt: string;
  sourcePath: string;
}
/** status: "unsupported", "empty", "available" or "error". */
export interface AgentSessionSource {
  tool: string;
  status: string;
  count: number;
}
export interface AgentSessionOverview {
  sessions: AgentSession[];
  sources: AgentSessionSource[];
}

/** One of the launcher's global shortcuts, as the shell could register it. */
export interface LauncherShortcut {
  shortcut: string;
  /** The key as the user presses it ("Super+Shift+D"), or as the desktop bound it. */
  label: string;
  /** "taken": another program (most often the window manager) holds the key;
   * "unavailable": the desktop offers applications no global shortcuts;
   * "waiting": the desktop is asking the user to confirm it;
   * "unconfirmed": the desktop did not confirm it (cancelled, or no answer in time). */
  status: "registered" | "taken" | "unavailable" | "waiting" | "unconfirmed";
  problem: string;
}

/** The launcher's shortcuts and what else opens it on this desktop. */
export interface LauncherShortcuts {
  shortcuts: LauncherShortcut[];
  /** Whose keyboard settings bind a key to `dovrin --launcher`; "" for another desktop. */
  desktop: "gnome" | "kde" | "sway" | "";
  /** Whether a panel shows the tray, whose menu has Project Search... */
  tray: boolean;
}

export interface AppAction {
  action: string;
  projectId: Id | null;
  route: string | null;
}

export type Settings = Record<string, string>;

export interface ProjectCreateInput {
  name: string;
  localPath: string;
  description?: string;
  githubUrl?: string;
  productionUrl?: string;
}
export interface ProjectUpdateInput {
  name: string;
  description: string;
  localPath: string;
  githubUrl: string;
  productionUrl: string;
  stagingUrl: string;
  adminUrl: string;
}
export interface CommandInput {
  name: string;
  command: string;
  workingDirectory: string | null;
  commandType: string;
  description: string;
  isDefault: boolean;
  requireConfirmation: boolean;
}
export interface DeploymentInput {
  provider: string;
  productionUrl: string;
  stagingUrl: string;
  dashboardUrl: string;
  deployCommand: string;
  notes: string;
}
export interface RunningInfo {
  runId: Id;
}
/**
 * What a live run has printed so far: every line followed by "\n" (the newest
 * of them), how many lines each stream had when it was read, and the order
 * the kept lines were written in: a letter a line, oldest first, "o" for
 * standard output and "e" for standard error.
 */
export interface RunOutput {
  stdout: string;
  stderr: string;
  stdoutLines: number;
  stderrLines: number;
  order: string;
}
export interface RunCommandArgs {
  projectId: Id;
  command: string;
  cwd: string;
  commandId?: Id;
  sessionId?: Id;
}
export interface TerminalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}
