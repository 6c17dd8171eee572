// Which projects' shells have ended, with what status and whether the user
// closed them: the native side says so when a shell exits and when a new one
// takes its place. Kept for the page's whole life, so that a tab opened
// again still knows.
import { useSyncExternalStore } from "react";
import { listen } from "../../../bridge/bridge";

interface ShellExited {
  projectId: number;
  exitCode: number;
  closed?: boolean;
  atOnce?: boolean;
}

/** How a project's shell ended: its status, whether the user closed it, and
 * whether it ended before taking a key (a key then starts none). */
export interface ShellExit {
  status: number;
  closed: boolean;
  atOnce: boolean;
}
interface ShellRestarted {
  projectId: number;
}

const exits = new Map<number, ShellExit>();
const listeners = new Set<() => void>();
let listening = false;

function changed() {
  for (const listener of listeners) listener();
}

function startListening() {
  if (listening) return;
  listening = true;
  listen<ShellExited>("embedded-terminal-exited", ({ payload }) => {
    exits.set(payload.projectId, {
      status: payload.exitCode,
      closed: payload.closed === true,
      atOnce: payload.atOnce === true,
    });
    changed();
  }).catch(() => (listening = false));
  listen<ShellRestarted>("embedded-terminal-restarted", ({ payload }) => forgetShellExit(payload.projectId)).catch(() => (listening = false));
}

/** How the project's shell ended, or null while its shell runs. */
export function useShellExit(projectId: number): ShellExit | null {
  startListening();
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => exits.get(projectId) ?? null,
  );
}

/** A new session replaces the ended shell. */
export function forgetShellExit(projectId: number) {
  if (exits.delete(projectId)) changed();
}
