// Resuming and stopping a project, orchestrated from native commands. Every
// text here is fixed English, shown as it is in both languages.
import { api } from "../bridge/commands";
import type { DiagnosticItem, Id, PortUsage, Project, ProjectCommand, ProjectPort } from "../bridge/types";
import { ConfirmDialog } from "../components/confirmDialog";
import { defaultPortUrl, devServerWatch, realClock, type Clock } from "./devServer";
import { appendSystemLine, startRun, stopRun, useRunStore } from "./runStore";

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

/** A failed probe counts as a free port. */
async function probe(port: number): Promise<PortUsage | null> {
  return api.checkPort(port).catch(() => null);
}

/** The first default command, else the first "dev" one. */
export function pickStartCommand(commands: readonly ProjectCommand[]): ProjectCommand | null {
  return commands.find((c) => c.isDefault) ?? commands.find((c) => c.commandType === "dev") ?? null;
}

function failed(diagnostics: DiagnosticItem[], message: string): ResumeResult {
  return { ok: false, diagnostics, message, runId: null, sessionId: null };
}

async function waitForPortRelease(port: number, clock: Clock) {
  for (let n = 1; n <= PORT_RELEASE_PROBES; n++) {
    const usage = await probe(port);
    if (!usage?.inUse) return;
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
  const port: ProjectPort | undefined = (await api.listProjectPorts(project.id))[0];

  if (port) {
    const usage = await probe(port.port);
    if (usage?.inUse) {
      const url = portUrl(port);
      const owner = usage.processName ? `${usage.processName}${usage.pid != null ? ` (pid ${usage.pid})` : ""}` : "another process";
      const choice = await ConfirmDialog.choose({
        title: "Port already in use",
        message: `Port ${port.port} is already in use by ${owner}.\nThis project may already be running.`,
        choices: [
          { key: "open", label: "Open existing", description: "Don't start a new process — just open the existing server.", variant: "primary" },
          { key: "stop", label: "Stop & restart", description: "Force-stop the running process, then start fresh.", variant: "danger" },
          { key: "start", label: "Start anyway", description: "Launch anyway — may fail if the port stays busy.", variant: "ghost" },
        ],
      });
      if (choice === null) return failed(diagnostics, "Resume canceled.");
      if (choice === "open") {
        const sessionId = await api.startWorkSession(project.id);
        if (openBrowser) void api.openUrl(url).catch(() => undefined);
        if (openEditor) void api.openInEditor(project.localPath, editor).catch(() => undefined);
        return { ok: true, diagnostics, message: `Already running on :${port.port} — opened existing instance.`, runId: null, sessionId };
      }
      if (choice === "stop") {
        if (usage.pid != null) await api.killProcessByPid(usage.pid).catch(() => undefined);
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
      (error: unknown) => appendSystemLine(runId, error instanceof Error ? error.message : String(error)),
    );
  }
  const warnings = diagnostics.filter((d) => d.level === "warn").length;
  const message = warnings > 0 ? `Started with ${warnings} warning(s) — check the diagnostics` : "Started";
  return { ok: true, diagnostics, message, runId, sessionId };
}

export async function stopFlow(project: Project): Promise<void> {
  let oldest: Id | null = null;
  for (const run of useRunStore.getState().runs.values()) {
    if (run.projectId === project.id && run.status === "running" && (oldest === null || run.runId < oldest)) oldest = run.runId;
  }
  if (oldest !== null) return stopRun(oldest);

  const port: ProjectPort | undefined = (await api.listProjectPorts(project.id))[0];
  if (!port) return;
  const usage = await probe(port.port);
  if (!usage?.inUse) return;
  const name = usage.processName ?? "";
  if (/docker|vpnkit/i.test(name)) {
    const confirmed = await ConfirmDialog.confirm({
      title: "Stop Docker containers?",
      message: `Port ${port.port} is served by Docker (${name}).\nRun \`docker compose down\` to stop this project's containers?`,
      confirmLabel: "Stop containers",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (confirmed) await api.dockerComposeDown(project.localPath).catch(() => undefined);
    return;
  }
  const owner = `${name || "process"}${usage.pid != null ? ` (pid ${usage.pid})` : ""}`;
  const confirmed = await ConfirmDialog.confirm({
    title: "Stop process?",
    message: `Stop ${owner} on port ${port.port}?`,
    confirmLabel: "Stop",
    cancelLabel: "Cancel",
    danger: true,
  });
  if (confirmed && usage.pid != null) await api.killProcessByPid(usage.pid).catch(() => undefined);
}
