// Finds the address a started dev server really serves on, from its output.
import { api } from "../bridge/commands";
import type { Id } from "../bridge/types";
import { t } from "../i18n";
import { appendSystemLine, currentRun, useRunStore, type RunLine, type RunMap } from "./runStore";

export const DEV_SERVER_WATCH_MS = 20_000;
export const DEV_SERVER_POLL_MS = 300;

export function defaultPortUrl(port: number | string): string {
  return `http://localhost:${port}`;
}

const LOCAL_URL = /https?:\/\/(?:localhost|127\.0\.0\.1)(?::(\d+))?/i;
const PORT_HINT = /(?:available port|using port)\s+(\d+)/i;

/** The dev server's URL from the first output line that names one, always as http://localhost. */
export function detectDevServerUrl(lines: readonly RunLine[], fallbackUrl: string): string | null {
  for (const { stream, line } of lines) {
    if (stream === "system") continue;
    const url = LOCAL_URL.exec(line);
    if (url) return url[1] ? defaultPortUrl(url[1]) : fallbackUrl;
    const hint = PORT_HINT.exec(line);
    if (hint) return defaultPortUrl(hint[1]);
  }
  return null;
}

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

/**
 * Watches a run's output for up to 20 s, then opens what it found or the
 * registered URL. A run that has ended opens no browser, and its log says
 * so, unless it ended well with its port answering.
 */
export async function devServerWatch(runId: Id, fallbackUrl: string, port: number, clock: Clock = realClock): Promise<void> {
  const deadline = clock.now() + DEV_SERVER_WATCH_MS;
  let found: string | null = null;
  while (clock.now() < deadline && found === null) {
    const run = currentRun(runId);
    if (run) {
      found = detectDevServerUrl(run.lines, fallbackUrl);
      if (run.status !== "running") {
        // A command that exits 0 once its server is up in the background has
        // a server to open when the port answers; any other end has none.
        if (run.status === "success" && (await portAnswers(port))) break;
        const text = { key: "runLogs.browserNotOpened", values: { url: found ?? fallbackUrl } };
        appendSystemLine(runId, t(text.key, { ...text.values, lng: "en" }), text);
        return;
      }
    }
    if (found === null) await clock.sleep(DEV_SERVER_POLL_MS);
  }
  const target = found ?? fallbackUrl;
  appendSystemLine(
    runId,
    found !== null && found !== fallbackUrl ? `Detected dev server at ${target} (registered :${port}) — opening` : `Opening ${target}`,
  );
  await api.openUrl(target).catch(() => undefined);
}

async function portAnswers(port: number): Promise<boolean> {
  const usage = await api.checkPort(port).catch(() => null);
  return usage?.inUse === true;
}

/** The address a running run of the project announced (its earliest run first); null while none did. */
export function announcedDevServerUrl(runs: RunMap, projectId: Id): string | null {
  const running = [...runs.values()].filter((r) => r.projectId === projectId && r.status === "running").sort((a, b) => a.runId - b.runId);
  for (const run of running) {
    // A URL without a port gives the empty fallback: it names no port to open.
    const url = detectDevServerUrl(run.lines, "");
    if (url) return url;
  }
  return null;
}

/** `announcedDevServerUrl` for the project, following the run store. */
export function useAnnouncedDevServerUrl(projectId: Id): string | null {
  return useRunStore((state) => announcedDevServerUrl(state.runs, projectId));
}
