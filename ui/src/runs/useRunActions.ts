// What views use to resume and stop projects: the flows, which projects run,
// and which have a resume or stop in progress (shared by every view).
import { useCallback } from "react";
import { create } from "zustand";
import type { Id, Project } from "../bridge/types";
import { resumeFlow, stopFlow, type ResumeResult } from "./resumeFlow";
import { useRunningProjectIds } from "./runningProjects";

const useBusyStore = create<{ busy: ReadonlyMap<Id, number> }>(() => ({ busy: new Map() }));

function markBusy(projectId: Id, delta: 1 | -1) {
  useBusyStore.setState(({ busy }) => {
    const next = new Map(busy);
    const count = (next.get(projectId) ?? 0) + delta;
    if (count > 0) next.set(projectId, count);
    else next.delete(projectId);
    return { busy: next };
  });
}

async function whileBusy<T>(projectId: Id, work: () => Promise<T>): Promise<T> {
  markBusy(projectId, 1);
  try {
    return await work();
  } finally {
    markBusy(projectId, -1);
  }
}

export function resumeProject(project: Project): Promise<ResumeResult> {
  return whileBusy(project.id, () => resumeFlow(project));
}

export function stopProject(project: Project): Promise<string | null> {
  return whileBusy(project.id, () => stopFlow(project));
}

export function useRunActions(): {
  /** Completes with the result to show; fails with the first unguarded command's error text. */
  resume: (project: Project) => Promise<ResumeResult>;
  /** Completes with the message to show when something could not be stopped, or none. */
  stop: (project: Project) => Promise<string | null>;
  isRunning: (projectId: number) => boolean;
  isBusy: (projectId: number) => boolean;
} {
  const running = useRunningProjectIds();
  const busy = useBusyStore((s) => s.busy);
  const isRunning = useCallback((projectId: number) => running.has(projectId), [running]);
  const isBusy = useCallback((projectId: number) => busy.has(projectId), [busy]);
  return { resume: resumeProject, stop: stopProject, isRunning, isBusy };
}

export type { ResumeResult };
