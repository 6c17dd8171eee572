// Resuming and stopping a project, orchestrated from native commands. Every
// text here is fixed English, shown as it is in both languages.
import { api } from "../bridge/commands";
import type { DiagnosticItem, Id, PortUsage, Project, ProjectCommand, ProjectPort } from "../bridge/types";
import { ConfirmDialog } from "../components/confirmDialog";
import { defaultPortUrl, devServerWatch, realClock, type Clock } from "./devServer";
import { portOwnership } from "./runningProjects";
import { appendSystemLine, startRun, stopRun, useRunStore } from "./runStore";
import { webPort } from "./webPort";

export interface ResumeResult {
  ok: boolean;
  diagnostics: DiagnosticItem[];
  message: string;
  runId: Id | null;
  sessionId: Id | null;
}

export const PORT_RELEASE_PROBES = 12;
export const PORT_RELEASE_INTERVAL_MS = 350;

const BLOCKING_KEYS = new Set(["folder", "pm"]);

/** Off only when the setting is exactly "false". */
function settingOn(value: string | undefined): boolean {
  return value !== "false";
}

function portUrl(port: ProjectPort): string {
  return port.url ? port.url : defaultPortUrl(port.port);
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** A failed probe is not a free port: its error says why the port's state is unknown. */
async function probe(port: number): Promise<PortUsage | { error: string }> {
  return api.checkPort(port).catch((error: unknown) => ({ error: messageOf(error) }));
}

const OPEN_CHOICE = {
  key: "open",
  label: "Open existing",
  description: "Don't start a new process — just open the existing server.",
  variant: "primary",
} as const;
const STOP_CHOICE = {
  key: "stop",
  label: "Stop & restart",
  description: "Force-stop the running process, then start fresh.",
  variant: "danger",
} as const;
const START_CHOICE = {
  key: "start",
  label: "Start anyway",
  description: "Launch anyway — may fail if the port stays busy.",
  variant: "ghost",
} as const;

/** The question about a port that is busy or whose state is unknown; none when it is free. Stopping is offered only for a known pid. */
function portQuestion(port: number, usage: PortUsage | { error: string }) {
  if ("error" in usage) {
    return {
      title: "Port status unknown",
      message: `Could not check whether port ${port} is in use: ${usage.error}\nThis project may already be running.`,
      choices: [OPEN_CHOICE, START_CHOICE],
    };
  }
  if (!usage.inUse) return null;
  const owner = usage.processName ? `${usage.processName}${usage.pid != null ? ` (pid ${usage.pid})` : ""}` : "another process";
  return {
    title: "Port already in use",
    message: `Port ${port} is already in use by ${owner}.\nThis project may already be running.`,
    choices: usage.pid != null ? [OPEN_CHOICE, STOP_CHOICE, START_CHOICE] : [OPEN_CHOICE, START_CHOICE],
  };
}

/** The first default command, else the first "dev" one. */
export function pickStartCommand(commands: readonly ProjectCommand[]): ProjectCommand | null {
  return commands.find((c) => c.isDefault) ?? commands.find((c) => c.commandType === "dev") ?? null;
}

function failed(diagnostics: DiagnosticItem[], message: string): ResumeResult {
  return { ok: false, diagnostics, message, runId: null, sessionId: null };
}

/** Waits until a probe says the port is free; a failed probe is no release. */
async function waitForPortRelease(port: number, clock: Clock) {
  for (let n = 1; n <= PORT_RELEASE_PROBES; n++) {
    const usage = await probe(port);
    if (!("error" in usage) && !usage.inUse) return;
    await clock.sleep(PORT_RELEASE_INTERVAL_MS);
  }
}

export async function resumeFlow(project: Project, clock: Clock = realClock): Promise<ResumeResult> {
  const diagnostics = await api.runDiagnostics(project.id);
  const blocking = diagnostics.filter((d) => d.level === "error" && BLOCKING_KEYS.has(d.key));
  if (blocking.length > 0) return failed(diagnostics, blocking.map((d) => `${d.label}: ${d.detail}`).join(" / "));

  const settings = await api.getSettings();
  const openBrowser = settingOn(settings.openBrowserOnResume);
  const openEditor = settingOn(settings.openEditorOnResume);
  const editor = settings.defaultEditor || "vscode";
  const port: ProjectPort | undefined = webPort(await api.listProjectPorts(project.id));

  if (port) {
    const usage = await probe(port.port);
    const question = portQuestion(port.port, usage);
    if (question) {
      const url = portUrl(port);
      const choice = await ConfirmDialog.choose(question);
      if (choice === null) return failed(diagnostics, "Resume canceled.");
      if (choice === "open") {
        const sessionId = await api.startWorkSession(project.id);
        if (openBrowser) void api.openUrl(url).catch(() => undefined);
        if (openEditor) void api.openInEditor(project.localPath, editor).catch(() => undefined);
        return { ok: true, diagnostics, message: `Already running on :${port.port} — opened existing instance.`, runId: null, sessionId };
      }
      if (choice === "stop" && !("error" in usage) && usage.pid != null) {
        await api.killProcessByPid(usage.pid).catch(() => undefined);
        await waitForPortRelease(port.port, clock);
      }
    }
  }

  const command = pickStartCommand(await api.listProjectCommands(project.id));
  if (!command) return failed(diagnostics, "No start command registered. Add one in the Commands tab.");

  const dockerUp = diagnostics.find((d) => d.key === "docker")?.level === "ok";
  if (dockerUp) await api.dockerComposeUp(project.localPath).catch(() => undefined);

  const sessionId = await api.startWorkSession(project.id);
  const runId = await startRun({
    projectId: project.id,
    projectName: project.name,
    command: command.command,
    cwd: command.workingDirectory ? command.workingDirectory : project.localPath,
    commandId: command.id,
    sessionId,
  });
  if (dockerUp) appendSystemLine(runId, "Ran docker compose up -d");
  if (port && openBrowser) {
    appendSystemLine(runId, "Waiting for dev server to report its URL…");
    void devServerWatch(runId, portUrl(port), port.port, clock);
  }
  if (openEditor) {
    // Said once the editor started: a missing editor is the native side's refusal, shown as it came.
    void api.openInEditor(project.localPath, editor).then(
      () => appendSystemLine(runId, `Opened editor (${editor})`),
      (error: unknown) => appendSystemLine(runId, messageOf(error)),
    );
  }
  const warnings = diagnostics.filter((d) => d.level === "warn").length;
  const message = warnings > 0 ? `Started with ${warnings} warning(s) — check the diagnostics` : "Started";
  return { ok: true, diagnostics, message, runId, sessionId };
}

/** "Stop {owner} on port(s) …" for one process and the ports it holds. */
function processTitle(usage: PortUsage, ports: number[]): string {
  const owner = `${usage.processName || "process"}${usage.pid != null ? ` (pid ${usage.pid})` : ""}`;
  return `${owner} on ${ports.length > 1 ? "ports" : "port"} ${ports.join(", ")}`;
}

/**
 * Stops the project's oldest running run, or else what serves any of its
 * ports (the ports it owns by the running-project rule). Completes with a
 * message to show when something could not be stopped, or none.
 */
export async function stopFlow(project: Project): Promise<string | null> {
  let oldest: Id | null = null;
  for (const run of useRunStore.getState().runs.values()) {
    if (run.projectId === project.id && run.status === "running" && (oldest === null || run.runId < oldest)) oldest = run.runId;
  }
  if (oldest !== null) {
    await stopRun(oldest);
    return null;
  }

  const ports = await api.listProjectPorts(project.id);
  if (ports.length === 0) return "Nothing to stop: this project declares no ports.";
  const [allPorts, projects] = await Promise.all([api.listAllPorts(), api.listProjects()]);
  let usage: PortUsage[];
  try {
    usage = await api.listUsedPorts([...new Set(ports.map((p) => p.port))]);
  } catch (error) {
    return `Could not check the project's ports: ${messageOf(error)}`;
  }
  const owned = portOwnership(projects, allPorts, usage)
    .filter(([, owner]) => owner === project.id)
    .map(([u]) => u);
  if (owned.length === 0) return "Nothing to stop: no process serves this project's ports.";

  const problems: string[] = [];
  const docker = owned.filter((u) => /docker|vpnkit/i.test(u.processName ?? ""));
  if (docker.length > 0) {
    const served =
      docker.length > 1
        ? `Ports ${docker.map((u) => u.port).join(", ")} are served by Docker (${docker[0].processName}).`
        : `Port ${docker[0].port} is served by Docker (${docker[0].processName}).`;
    const confirmed = await ConfirmDialog.confirm({
      title: "Stop Docker containers?",
      message: `${served}\nRun \`docker compose down\` to stop this project's containers?`,
      confirmLabel: "Stop containers",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (confirmed) await api.dockerComposeDown(project.localPath).catch((error: unknown) => problems.push(messageOf(error)));
  }

  const byPid = new Map<number, { usage: PortUsage; ports: number[] }>();
  for (const u of owned) {
    if (docker.includes(u)) continue;
    if (u.pid == null) {
      problems.push(`Port ${u.port} is held by another user's process, which cannot be stopped from here.`);
      continue;
    }
    const held = byPid.get(u.pid);
    if (held) held.ports.push(u.port);
    else byPid.set(u.pid, { usage: u, ports: [u.port] });
  }
  if (byPid.size > 0) {
    const holders = [...byPid.values()];
    const confirmed = await ConfirmDialog.confirm({
      title: "Stop process?",
      message: `Stop ${holders.map((h) => processTitle(h.usage, h.ports)).join(", ")}?`,
      confirmLabel: "Stop",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (confirmed) {
      for (const [pid] of byPid) await api.killProcessByPid(pid).catch((error: unknown) => problems.push(messageOf(error)));
    }
  }
  return problems.length > 0 ? problems.join(" / ") : null;
}
