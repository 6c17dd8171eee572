// The rows of the ports page and who serves each port in use.
import type { Project, ProjectPort, PortUsage } from "../../bridge/types";
import { attributePortOwner } from "../../runs/runningProjects";

export interface PortRow {
  port: ProjectPort;
  projectName: string;
}

/** Declared ports of projects that are not inactive; a project missing from the list counts as active. */
export function activePortRows(allPorts: ReadonlyArray<[ProjectPort, string]>, projects: readonly Project[]): PortRow[] {
  const status = new Map(projects.map((p) => [p.id, p.status]));
  return allPorts.filter(([port]) => status.get(port.projectId) !== "inactive").map(([port, projectName]) => ({ port, projectName }));
}

/** The distinct port numbers in order of first appearance. */
export function distinctPorts(allPorts: ReadonlyArray<[ProjectPort, string]>): number[] {
  return [...new Set(allPorts.map(([port]) => port.port))];
}

/** Owner project id by port number, for every port in use. */
export function portOwners(
  allPorts: ReadonlyArray<[ProjectPort, string]>,
  projects: readonly Project[],
  usage: readonly PortUsage[],
): Map<number, number | null> {
  const paths = new Map(projects.map((p) => [p.id, p.localPath]));
  const owners = new Map<number, number | null>();
  for (const u of usage) {
    if (!u.inUse) continue;
    const claimants = allPorts
      .filter(([port]) => port.port === u.port)
      .map(([port]) => ({ projectId: port.projectId, localPath: paths.get(port.projectId) }));
    owners.set(u.port, attributePortOwner(claimants, u.cwd));
  }
  return owners;
}
