// PLACEHOLDER: the run store's own module replaces this file. It keeps the
// shape the views call so they build before the run store exists.
import type { Project } from "../bridge/types";

export function useRunActions(): {
  resume: (project: Project) => Promise<void>;
  stop: (project: Project) => Promise<void>;
  isRunning: (projectId: number) => boolean;
  isBusy: (projectId: number) => boolean;
} {
  return {
    resume: async () => undefined,
    stop: async () => undefined,
    isRunning: () => false,
    isBusy: () => false,
  };
}
