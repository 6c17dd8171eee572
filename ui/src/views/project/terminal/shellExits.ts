// Which projects' shells have ended, and with what status: the native side
// says so when a shell exits and when a new one takes its place. Kept for
// the page's whole life, so that a tab opened again still knows.
import { useSyncExternalStore } from "react";
import { listen } from "../../../bridge/bridge";

interface ShellExited {
  projectId: number;
  exitCode: number;
}
interface ShellRestarted {
  projectId: number;
}

const exits = new Map<number, number>();
const listeners = new Set<() => void>();
let listening = false;

function changed() {
  for (const listener of listeners) listener();
}

function startListening() {
  if (listening) return;
  listening = true;
  listen<ShellExited>("embedded-terminal-exited", ({ payload }) => {
    exits.set(payload.projectId, payload.exitCode);
    changed();
  }).catch(() => (listening = false));
  listen<ShellRestarted>("embedded-terminal-restarted", ({ payload }) => forgetShellExit(payload.projectId)).catch(() => (listening = false));
}

/** The project's ended shell's exit status, or null while its shell runs. */
export function useShellExit(projectId: number): number | null {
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
