// Which sessions the tab shows for a tool filter and a search text.
import type { AgentSession } from "../../../bridge/types";

export function filterSessions(sessions: readonly AgentSession[], tool: string, search: string): AgentSession[] {
  const query = search.trim().toLowerCase();
  return sessions.filter(
    (s) => (tool === "all" || s.tool === tool) && (query === "" || `${s.title} ${s.preview ?? ""} ${s.tool}`.toLowerCase().includes(query)),
  );
}
