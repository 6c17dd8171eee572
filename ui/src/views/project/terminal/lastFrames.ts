// The last frame of each project's terminal, which the box shows in the
// view's place while something covers the view (a menu or a dialog), under
// the page's dimming.
import { useSyncExternalStore } from "react";

const frames = new Map<number, string>();
const listeners = new Set<() => void>();

/** Keeps `image` (a data URL) as the project's last frame. */
export function setLastFrame(projectId: number, image: string) {
  frames.set(projectId, image);
  for (const listener of listeners) listener();
}

/** The image of the project's terminal as it was last covered, or null. */
export function useLastFrame(projectId: number): string | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => frames.get(projectId) ?? null,
  );
}
