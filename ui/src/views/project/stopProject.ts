import type { QueryClient } from "@tanstack/react-query";
import { keys } from "../../bridge/commands";
import type { Project } from "../../bridge/types";

/** Stops through the run store and rereads the ports; a failed stop shows no message here. */
export async function stopProject(stop: (project: Project) => Promise<void>, project: Project, queryClient: QueryClient) {
  try {
    await stop(project);
  } catch {
    // The run store reports a failed stop itself.
  } finally {
    void queryClient.invalidateQueries({ queryKey: ["portUsage"] });
    void queryClient.invalidateQueries({ queryKey: keys.allPorts() });
  }
}
