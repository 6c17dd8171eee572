import { describe, expect, it } from "vitest";
import type { Project, ProjectAnalysis } from "../../../bridge/types";
import { agentConfigTemplates, clampListWidth, groupByCategory } from "./configTemplates";
import { AgentConfigGenerator, type AgentConfigGeneratorInput } from "./generateInstructions";
import { resumeCommand, shellQuote } from "./resumeCommand";
import { filterSessions } from "./sessionFilter";

describe("resume commands", () => {
  it.each([
    ["Claude", "abc", "claude --resume 'abc'"],
    ["Claude", "a'b", "claude --resume 'a'\\''b'"],
    ["Codex", "x y", "codex resume 'x y'"],
    ["Gemini", "g", "gemini --resume 'g'"],
    ["OpenCode", "o", "opencode --session 'o'"],
    ["Cursor", "abc", "agent --resume='abc'"],
    ["Copilot", "$(rm -rf ~)", "copilot --resume '$(rm -rf ~)'"],
    ["Windsurf", "abc", null],
    ["Claude", "", null],
  ])("%s %j gives %j", (tool, id, command) => expect(resumeCommand(tool, id)).toBe(command));

  it("quotes so that a POSIX shell reads the id back unchanged", async () => {
    const { execFileSync } = await import("node:child_process");
    const id = `a'b"c $HOME \`x\` \\ ''`;
    expect(execFileSync("sh", ["-c", `printf %s ${shellQuote(id)}`]).toString()).toBe(id);
  });
});

describe("config templates", () => {
  it("writes the fixed texts with two-space JSON and a final newline", () => {
    const text = (path: string) => agentConfigTemplates.find((t) => t.relativePath === path)!.template;
    expect(text(".claude/settings.json")).toBe('{\n  "permissions": {\n    "allow": [],\n    "deny": []\n  }\n}\n');
    expect(text(".mcp.json")).toBe('{\n  "mcpServers": {}\n}\n');
    expect(text(".continue/config.yaml")).toBe("name: Local Assistant\nversion: 1.0.0\nschema: v1\n");
  });

  it("shows the known categories in their order, unknown ones left out", () => {
    const entries = [
      { relativePath: "s", category: "Settings" }, { relativePath: "x", category: "Other" },
      { relativePath: "a", category: "Instructions" }, { relativePath: "b", category: "Instructions" },
    ];
    expect(groupByCategory(entries).map((g) => [g.category, g.entries.map((e) => e.relativePath)]))
      .toEqual([["Instructions", ["a", "b"]], ["Settings", ["s"]]]);
  });

  it.each([[100, 1000, 180], [500, 1000, 500], [900, 1000, 755], [300, 300, 180]])(
    "a list width of %d in a %d px grid is %d", (width, grid, expected) => expect(clampListWidth(width, grid)).toBe(expected));
});

const project = { id: 1, name: "App", description: "", primaryLanguage: "", framework: "", packageManager: "", githubUrl: "" } as Project;
const empty: AgentConfigGeneratorInput = {
  project, techStacks: [], commands: [], ports: [], envVars: [], notes: [], deployments: [], readme: null, analysis: null, agentSessions: [],
};
const guidelines = [
  "## Development Guidelines", "",
  "- Do not suppress lint or TypeScript warnings/errors with inline annotations (e.g. `eslint-disable`, `@ts-ignore`, `@ts-expect-error`). Fix the root cause instead.", "",
];

describe("generated instructions", () => {
  it("gives only the header and the guidelines for a project without data", () => {
    expect(AgentConfigGenerator(empty).split("\n")).toEqual([
      "<!-- Auto-generated from project info. Edit as needed. -->", "", "# App", "", ...guidelines,
    ]);
  });

  it("groups commands into run, test and other, and joins databases once each", () => {
    const cmd = (command: string, commandType: string, name: string) => ({ command, commandType, name });
    const analysis = { description: "from analysis", primaryLanguage: "TypeScript", framework: "", packageManager: "npm",
      databases: ["postgres"], docker: { hasDockerfile: true, composeFile: null, services: [], dbServices: ["postgres", "redis"] } } as unknown as ProjectAnalysis;
    const text = AgentConfigGenerator({
      ...empty, analysis,
      project: { ...project, framework: "React" },
      commands: [cmd("npm run build", "build", "Build"), cmd("npm test", "test", ""), cmd("npm run dev", "dev", "Dev")] as never,
    });
    expect(text).toContain("# App\n\nfrom analysis\n\n## Overview\n- Language: TypeScript\n- Framework: React\n- Package Manager: npm\n");
    expect(text).toContain("## Run Commands\n- `npm run dev` — Dev\n\n## Test Commands\n- `npm test`\n\n## Other Commands\n- `npm run build` — Build\n");
    expect(text).toContain("## Docker\n- Dockerfile: Yes\n- Compose: No\n- Database: postgres, redis\n");
  });

  it("takes 10 notes, cuts a long body and keeps a README of exactly the limit", () => {
    const notes = Array.from({ length: 12 }, (_, i) => ({ title: `n${i}`, body: i === 0 ? `${"x".repeat(399)} y` : "" }));
    const readme = "r".repeat(1500);
    const text = AgentConfigGenerator({ ...empty, notes: notes as never, readme });
    expect(text.match(/^### /gm)).toHaveLength(10);
    expect(text).toContain(`### n0\n${"x".repeat(399)}…\n`);
    expect(text).toContain(`## README\n\n${readme}\n`);
    expect(AgentConfigGenerator({ ...empty, readme: `${readme}z` })).toContain(`${readme}…\n`);
  });
});

describe("session filter", () => {
  const session = (tool: string, title: string, preview = "") => ({ id: title, tool, title, preview, createdAt: "", updatedAt: "", sourcePath: "" });
  const sessions = [session("Codex", "fix tests"), session("Claude", "add codex support"), session("Claude", "other", "see Codex docs")];
  it.each([
    ["all", "", ["fix tests", "add codex support", "other"]],
    ["all", "  CODEX ", ["fix tests", "add codex support", "other"]],
    ["Claude", "codex", ["add codex support", "other"]],
    ["Codex", "", ["fix tests"]],
    ["Gemini", "", []],
  ])("tool %s and search %j show %j", (tool, search, titles) =>
    expect(filterSessions(sessions, tool, search).map((s) => s.title)).toEqual(titles));
});
