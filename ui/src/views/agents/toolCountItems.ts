// What each tool's column counts, as shown in its heading's tooltip.
export const toolCountItems: Record<string, string[]> = {
  Claude: [
    "CLAUDE.md (instructions)",
    ".claude/commands/* (commands)",
    ".claude/agents/* (agents)",
    "skill.md / skills/* (skills)",
    ".claude/settings.json · settings.local.json",
  ],
  Cursor: [".cursorrules", ".cursor/rules/*"],
  Copilot: [".github/copilot-instructions.md", ".github/instructions/*.instructions.md"],
  Gemini: ["GEMINI.md", ".gemini/*"],
  Codex: ["AGENTS.md", ".codex/config.toml", ".codex/settings.json"],
  OpenCode: ["AGENTS.md (shared instructions)", "opencode.json · opencode.jsonc", ".opencode/agents/* · commands/* · skills/* · tools/* · plugins/*"],
  Windsurf: [".windsurfrules", ".windsurf/rules/*"],
  Continue: [".continue/rules/*", ".continue/config.*"],
  Cline: [".clinerules (file or directory)"],
  Roo: [".roo/rules/*"],
  Aider: [".aider.conf.yml · .aider.conf.yaml", "conventions.md"],
  MCP: [".mcp.json", "mcp.json"],
  General: ["skill.md", "files under a skills/ directory"],
};
