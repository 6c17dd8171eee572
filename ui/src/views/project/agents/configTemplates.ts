// The config files the add dialog offers, with the starting text of the non-generated ones.

export interface AgentConfigTemplate {
  tool: string;
  category: string;
  relativePath: string;
  helpKey: string;
  template: string;
}

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

export const agentConfigTemplates: readonly AgentConfigTemplate[] = [
  { tool: "Claude", category: "Instructions", relativePath: "CLAUDE.md", helpKey: "claudeMd", template: "" },
  {
    tool: "Claude",
    category: "Settings",
    relativePath: ".claude/settings.json",
    helpKey: "claudeSettings",
    template: json({ permissions: { allow: [], deny: [] } }),
  },
  { tool: "Cursor", category: "Rules", relativePath: ".cursorrules", helpKey: "cursorrules", template: "" },
  { tool: "Copilot", category: "Instructions", relativePath: ".github/copilot-instructions.md", helpKey: "copilotInstructions", template: "" },
  { tool: "Gemini", category: "Instructions", relativePath: "GEMINI.md", helpKey: "geminiMd", template: "" },
  { tool: "Codex", category: "Instructions", relativePath: "AGENTS.md", helpKey: "agentsMd", template: "" },
  {
    tool: "Codex",
    category: "Settings",
    relativePath: ".codex/config.toml",
    helpKey: "codexConfig",
    template: '# Codex CLI configuration\n# https://github.com/openai/codex\n\n# model = "gpt-5.1-codex"\n',
  },
  {
    tool: "OpenCode",
    category: "Settings",
    relativePath: "opencode.json",
    helpKey: "opencodeJson",
    template: json({ $schema: "https://opencode.ai/config.json" }),
  },
  { tool: "Windsurf", category: "Rules", relativePath: ".windsurfrules", helpKey: "windsurfrules", template: "" },
  {
    tool: "Continue",
    category: "Settings",
    relativePath: ".continue/config.yaml",
    helpKey: "continueConfig",
    template: "name: Local Assistant\nversion: 1.0.0\nschema: v1\n",
  },
  { tool: "Cline", category: "Rules", relativePath: ".clinerules", helpKey: "clinerules", template: "" },
  {
    tool: "Aider",
    category: "Settings",
    relativePath: ".aider.conf.yml",
    helpKey: "aiderConf",
    template: "# Aider configuration\n# https://aider.chat/docs/config/aider_conf.html\n\n# model: gpt-4o\n",
  },
  { tool: "Aider", category: "Instructions", relativePath: "CONVENTIONS.md", helpKey: "conventionsMd", template: "" },
  { tool: "MCP", category: "MCP", relativePath: ".mcp.json", helpKey: "mcpJson", template: json({ mcpServers: {} }) },
];

/** Instruction and rule files get a text written from the project's info. */
export function isGenerated(template: AgentConfigTemplate): boolean {
  return template.category === "Instructions" || template.category === "Rules";
}

/** The templates by tool, in order of first appearance. */
export function templatesByTool(): Array<{ tool: string; templates: AgentConfigTemplate[] }> {
  const groups: Array<{ tool: string; templates: AgentConfigTemplate[] }> = [];
  for (const template of agentConfigTemplates) {
    let group = groups.find((g) => g.tool === template.tool);
    if (!group) groups.push((group = { tool: template.tool, templates: [] }));
    group.templates.push(template);
  }
  return groups;
}

export const categoryOrder = ["Instructions", "Rules", "Skills", "Agents", "Commands", "MCP", "Settings"] as const;

/** The shown categories with their entries; unknown categories are left out. */
export function groupByCategory<T extends { category: string }>(entries: readonly T[]): Array<{ category: string; entries: T[] }> {
  return categoryOrder
    .map((category) => ({ category, entries: entries.filter((e) => e.category === category) }))
    .filter((group) => group.entries.length > 0);
}

export const listWidth = { min: 180, minPreview: 240, separator: 5, initial: 280, step: 16 } as const;

/** The list width kept within its bounds for a grid of the given width. */
export function clampListWidth(width: number, gridWidth: number): number {
  const max = Math.max(listWidth.min, gridWidth - listWidth.minPreview - listWidth.separator);
  return Math.min(Math.max(width, listWidth.min), max);
}
