// Gathers what the instructions generator needs, only while `active`.
import { useQuery } from "@tanstack/react-query";
import { api, keys } from "../../../bridge/commands";
import type { Project } from "../../../bridge/types";
import type { AgentConfigGeneratorInput } from "./generateInstructions";
import { useAgentSessions } from "./useAgentSessions";

export function useGeneratorInput(project: Project, active: boolean): { input: AgentConfigGeneratorInput; loading: boolean } {
  const id = project.id;
  const path = project.localPath;
  const techStacks = useQuery({ queryKey: keys.techStacks(id), queryFn: () => api.listTechStacks(id), enabled: active });
  const commands = useQuery({ queryKey: keys.projectCommands(id), queryFn: () => api.listProjectCommands(id), enabled: active });
  const ports = useQuery({ queryKey: keys.projectPorts(id), queryFn: () => api.listProjectPorts(id), enabled: active });
  const envVars = useQuery({ queryKey: keys.envVars(id), queryFn: () => api.listProjectEnvVars(id), enabled: active });
  const notes = useQuery({ queryKey: keys.notes(id), queryFn: () => api.listProjectNotes(id), enabled: active });
  const deployments = useQuery({ queryKey: keys.deployments(id), queryFn: () => api.listDeployments(id), enabled: active });
  const readme = useQuery({ queryKey: keys.readme(id), queryFn: () => api.readReadme(path), enabled: active });
  const analysis = useQuery({ queryKey: keys.projectAnalysis(path), queryFn: () => api.analyzeProject(path), enabled: active });
  const { sessions } = useAgentSessions(path, active);
  // The sessions wait for the settings, so until then they count as loading too.
  const sessionsLoading = sessions.isPending;
  const inputs = [techStacks, commands, ports, envVars, notes, deployments, readme, analysis];
  const loading = active && (inputs.some((q) => q.isPending) || sessionsLoading);
  return {
    loading,
    input: {
      project,
      techStacks: techStacks.data ?? [],
      commands: commands.data ?? [],
      ports: ports.data ?? [],
      envVars: envVars.data ?? [],
      notes: notes.data ?? [],
      deployments: deployments.data ?? [],
      readme: readme.data ?? null,
      analysis: analysis.data ?? null,
      agentSessions: sessions.data?.sessions ?? [],
    },
  };
}
