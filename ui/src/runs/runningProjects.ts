// Which projects are running now: those with a live run in the run store and
// those that own a listening port they declare.
import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { api, keys } from "../bridge/commands";
import type { Id, Project, ProjectPort, PortUsage } from "../bridge/types";
import { runningProjectKey, useRunStore } from "./runStore";

export function isPathWithin(path: string, dir: string): boolean {
  if (path === "" || dir === "") return false;
  if (path === dir) return true;
  return path.startsWith(dir.endsWith("/") ? dir : `${dir}/`);
}

export interface PortCandidate {
  projectId: Id;
  localPath?: string;
}

/** The project that owns a listener: the only declarer, else the deepest declarer folder holding its cwd. */
export function attributePortOwner(candidates: readonly PortCandidate[], cwd: string | null | undefined): Id | null {
  if (candidates.length === 0) return null;
  if (candidates.length === 1) return candidates[0].projectId;
  if (!cwd) return null;
  let best: PortCandidate | null = null;
  for (const c of candidates) {
    if (c.localPath === undefined || !isPathWithin(cwd, c.localPath)) continue;
    if (!best || c.localPath.length > best.localPath!.length) best = c;
  }
  return best ? best.projectId : null;
}

/** The distinct declared port numbers, in the order they first occur. */
export function declaredPortNumbers(ports: ReadonlyArray<readonly [ProjectPort, string]>): number[] {
  return [...new Set(ports.map(([p]) => p.port))];
}

/** Each port in use with the project that owns it; ports without an owner are left out. */
export function portOwnership(
  projects: readonly Project[],
  ports: ReadonlyArray<readonly [ProjectPort, string]>,
  usage: readonly PortUsage[],
): Array<[PortUsage, Id]> {
  const declarers = new Map<number, Id[]>();
  for (const [port] of ports) {
    const list = declarers.get(port.port);
    if (list) list.push(port.projectId);
    else declarers.set(port.port, [port.projectId]);
  }
  const paths = new Map(projects.map((p) => [p.id, p.localPath]));
  const owned: Array<[PortUsage, Id]> = [];
  for (const entry of usage) {
    if (!entry.inUse) continue;
    const candidates = (declarers.get(entry.port) ?? []).map((projectId) => ({ projectId, localPath: paths.get(projectId) }));
    const owner = attributePortOwner(candidates, entry.cwd);
    if (owner !== null) owned.push([entry, owner]);
  }
  return owned;
}

export function computeRunningProjectIds(
  runningRunProjects: Iterable<Id>,
  projects: readonly Project[],
  ports: ReadonlyArray<readonly [ProjectPort, string]>,
  usage: readonly PortUsage[],
): Set<Id> {
  const running = new Set<Id>(runningRunProjects);
  for (const [, owner] of portOwnership(projects, ports, usage)) running.add(owner);
  return running;
}

const noProjects: Project[] = [];
const noPorts: Array<[ProjectPort, string]> = [];
const noUsage: PortUsage[] = [];

/** RunningProjectSet: recomputed whenever the runs, the projects, the ports or their usage change. */
export function useRunningProjectIds(): ReadonlySet<Id> {
  const runKey = useRunStore((s) => runningProjectKey(s.runs));
  const projects = useQuery({ queryKey: keys.projects(), queryFn: api.listProjects }).data ?? noProjects;
  const ports = useQuery({ queryKey: keys.allPorts(), queryFn: api.listAllPorts, staleTime: 30_000 }).data ?? noPorts;
  const portNumbers = useMemo(() => declaredPortNumbers(ports), [ports]);
  const usage =
    useQuery({
      queryKey: keys.portUsage(portNumbers),
      queryFn: () => api.listUsedPorts(portNumbers),
      enabled: portNumbers.length > 0,
      refetchInterval: 5_000,
    }).data ?? noUsage;
  return useMemo(() => {
    const fromRuns = runKey === "" ? [] : runKey.split(",").map(Number);
    return computeRunningProjectIds(fromRuns, projects, ports, portNumbers.length > 0 ? usage : noUsage);
  }, [runKey, projects, ports, portNumbers, usage]);
}
