// The agent tools the page can monitor, and the reading of `aiConfigTools`.

export const ToolChoiceList = [
  "Claude",
  "Cursor",
  "Copilot",
  "Gemini",
  "Codex",
  "OpenCode",
  "Windsurf",
  "Continue",
  "Cline",
  "Roo",
  "Aider",
  "MCP",
  "General",
] as const;

export type AgentTool = (typeof ToolChoiceList)[number];

/** Missing, empty or unreadable: all tools; otherwise the known ones, in the fixed order. */
export function selectedAgentTools(text: string | null | undefined): AgentTool[] {
  if (!text) return [...ToolChoiceList];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [...ToolChoiceList];
  }
  if (!Array.isArray(value)) return [...ToolChoiceList];
  return ToolChoiceList.filter((tool) => value.includes(tool));
}

/** The chosen tools as stored: always in the fixed order. */
export function agentToolsText(chosen: ReadonlySet<string>): string {
  return JSON.stringify(ToolChoiceList.filter((tool) => chosen.has(tool)));
}

/** "dovrin-backup-YYYY-MM-DD.json" with the UTC date. */
export function backupFileName(now: Date = new Date()): string {
  return `dovrin-backup-${now.toISOString().slice(0, 10)}.json`;
}
