// The sessions of the selected agent tools for a folder; shared by the sessions tab and the generator.
import { useQuery } from "@tanstack/react-query";
import { api, keys } from "../../../bridge/commands";
import { selectedAgentTools } from "../../settings/agentTools";

export function useSettings(enabled = true) {
  return useQuery({ queryKey: keys.settings(), queryFn: api.getSettings, enabled });
}

export function useAgentSessions(rootPath: string, enabled = true) {
  const settings = useSettings(enabled);
  // A failed settings read still lists, with every tool.
  const settled = settings.isSuccess || settings.isError;
  const tools = selectedAgentTools(settings.data?.aiConfigTools);
  const sessions = useQuery({
    queryKey: keys.agentSessions(rootPath, tools),
    queryFn: () => api.listAgentSessions(rootPath, tools),
    enabled: enabled && settled,
  });
  return { settings, sessions };
}
