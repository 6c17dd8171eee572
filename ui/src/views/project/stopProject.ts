import type { QueryClient } from "@tanstack/react-query";
import { keys } from "../../bridge/commands";
import type { Project } from "../../bridge/types";

/** Stops and rereads the ports; completes with the message to show (why something was not stopped), or none. */
export async function stopProject(stop: (project: Project) => Promise<string | null>, project: Project, queryClient: QueryClient) {
  try {
    return await stop(project);
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  } finally {
    void queryClient.invalidateQueries({ queryKey: ["portUsage"] });
    void queryClient.invalidateQueries({ queryKey: keys.allPorts() });
  }
}
