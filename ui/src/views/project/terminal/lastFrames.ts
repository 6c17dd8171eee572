// The last frame of each project's terminal, which the native side sends when
// the page hides the view (a menu or dialog over it): the box shows it in
// the view's place meanwhile, under the page's dimming.
import { useSyncExternalStore } from "react";
import { listen } from "../../../bridge/bridge";

interface LastFrame {
  projectId: number;
  image: string;
}

const frames = new Map<number, string>();
const listeners = new Set<() => void>();
let listening = false;

function startListening() {
  if (listening) return;
  listening = true;
  listen<LastFrame>("embedded-terminal-frame", ({ payload }) => {
    frames.set(payload.projectId, payload.image);
    for (const listener of listeners) listener();
  }).catch(() => (listening = false));
}

/** The image of the project's terminal as it was last hidden, or null. */
export function useLastFrame(projectId: number): string | null {
  startListening();
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => frames.get(projectId) ?? null,
  );
}
