// Resume command lines of the agent tools, quoted so a POSIX shell reads the id back unchanged.

/** The text in single quotes; a quote inside closes, escapes and reopens. */
export function shellQuote(text: string): string {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

const builders: Partial<Record<string, (quoted: string) => string>> = {
  Claude: (q) => `claude --resume ${q}`,
  Codex: (q) => `codex resume ${q}`,
  Gemini: (q) => `gemini --resume ${q}`,
  OpenCode: (q) => `opencode --session ${q}`,
  Cursor: (q) => `agent --resume=${q}`,
  Copilot: (q) => `copilot --resume ${q}`,
};

/** The command that resumes a session, or null for a tool without one or an empty id. */
export function resumeCommand(tool: string, id: string): string | null {
  const build = builders[tool];
  return build && id !== "" ? build(shellQuote(id)) : null;
}
