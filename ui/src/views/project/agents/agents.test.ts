import { describe, expect, it } from "vitest";
import type { Project, ProjectAnalysis } from "../../../bridge/types";
import { agentConfigTemplates, clampListWidth, groupByCategory } from "./configTemplates";
import { formatDateTime } from "../../../lib/format";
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
      { relativePath: "s", category: "Settings" },
      { relativePath: "x", category: "Other" },
      { relativePath: "a", category: "Instructions" },
      { relativePath: "b", category: "Instructions" },
    ];
    expect(groupByCategory(entries).map((g) => [g.category, g.entries.map((e) => e.relativePath)])).toEqual([
      ["Instructions", ["a", "b"]],
      ["Settings", ["s"]],
    ]);
  });

  it.each([
    [100, 1000, 180],
    [500, 1000, 500],
    [900, 1000, 755],
    [300, 300, 180],
  ])("a list width of %d in a %d px grid is %d", (width, grid, expected) => expect(clampListWidth(width, grid)).toBe(expected));
});

const project = { id: 1, name: "App", description: "", primaryLanguage: "", framework: "", packageManager: "", githubUrl: "" } as Project;
const empty: AgentConfigGeneratorInput = {
  project,
  techStacks: [],
  commands: [],
  ports: [],
  envVars: [],
  notes: [],
  deployments: [],
  readme: null,
  analysis: null,
  agentSessions: [],
};
const guidelines = [
  "## Development Guidelines",
  "",
  "- Do not suppress lint or TypeScript warnings/errors with inline annotations (e.g. `eslint-disable`, `@ts-ignore`, `@ts-expect-error`). Fix the root cause instead.",
  "",
];

describe("generated instructions", () => {
  it("gives only the header and the guidelines for a project without data", () => {
    expect(AgentConfigGenerator(empty).split("\n")).toEqual([
      "<!-- Auto-generated from project info. Edit as needed. -->",
      "",
      "# App",
      "",
      ...guidelines,
    ]);
  });

  it("groups commands into run, test and other, and joins databases once each", () => {
    const cmd = (command: string, commandType: string, name: string) => ({ command, commandType, name });
    const analysis = {
      description: "from analysis",
      primaryLanguage: "TypeScript",
      framework: "",
      packageManager: "npm",
      databases: ["postgres"],
      docker: { hasDockerfile: true, composeFile: null, services: [], dbServices: ["postgres", "redis"] },
    } as unknown as ProjectAnalysis;
    const text = AgentConfigGenerator({
      ...empty,
      analysis,
      project: { ...project, framework: "React" },
      commands: [cmd("npm run build", "build", "Build"), cmd("npm test", "test", ""), cmd("npm run dev", "dev", "Dev")] as never,
    });
    expect(text).toContain("# App\n\nfrom analysis\n\n## Overview\n- Language: TypeScript\n- Framework: React\n- Package Manager: npm\n");
    expect(text).toContain(
      "## Run Commands\n- `npm run dev` — Dev\n\n## Test Commands\n- `npm test`\n\n## Other Commands\n- `npm run build` — Build\n",
    );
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

describe("generated instructions: ports, environment, deployment and sessions", () => {
  const ports = [
    { port: 3000, label: "web" },
    { port: 5432, label: "" },
  ];
  const envVars = [
    { key: "API_URL", required: true },
    { key: "DEBUG", required: false },
  ];
  const deployments = [
    { provider: "Vercel", productionUrl: "", stagingUrl: "https://staging.example", dashboardUrl: "https://dash.example" },
    { provider: "", productionUrl: "", stagingUrl: "", dashboardUrl: "" },
    { provider: "VPS", productionUrl: "https://example.com", stagingUrl: "https://staging.example", dashboardUrl: "" },
  ];
  const session = (i: number, updatedAt: string) => ({
    id: `s${i}`,
    tool: i % 2 ? "Codex" : "Claude",
    title: `session ${i}`,
    preview: "",
    createdAt: "2024-05-01T08:00:00Z",
    updatedAt,
    sourcePath: "",
  });
  const sessions = [session(0, ""), ...Array.from({ length: 9 }, (_, i) => session(i + 1, `2024-06-0${i + 1}T10:30:00Z`))];

  it("writes each section in its place with its own line forms", () => {
    const text = AgentConfigGenerator({ ...empty, ports, envVars, deployments, agentSessions: sessions } as never);
    expect(text).toBe(
      [
        "<!-- Auto-generated from project info. Edit as needed. -->",
        "",
        "# App",
        "",
        "## Ports",
        "- 3000 — web",
        "- 5432",
        "",
        "## Environment Variables",
        "- `API_URL` *",
        "- `DEBUG`",
        "",
        // The first address that is set: staging before dashboard, production before both.
        "## Deployment",
        "- Vercel: https://staging.example",
        "- -",
        "- VPS: https://example.com",
        "",
        "## Agent Sessions",
        // Without an update time the creation time stands in; only the first eight are taken.
        `- ${formatDateTime("2024-05-01T08:00:00Z")} [Claude] session 0`,
        ...sessions.slice(1, 8).map((s) => `- ${formatDateTime(s.updatedAt)} [${s.tool}] ${s.title}`),
        "",
        ...guidelines,
      ].join("\n"),
    );
    expect(text).not.toContain("session 8");
  });

  it("puts ports before Docker and the environment after it, and sessions after the README", () => {
    const analysis = {
      description: "",
      primaryLanguage: "",
      framework: "",
      packageManager: "",
      databases: [],
      docker: { hasDockerfile: false, composeFile: "compose.yaml", services: [], dbServices: [] },
    } as unknown as ProjectAnalysis;
    const text = AgentConfigGenerator({ ...empty, analysis, ports, envVars, readme: "Read me", agentSessions: sessions.slice(0, 1) } as never);
    const order = [
      "## Ports",
      "## Docker\n- Dockerfile: No\n- Compose: compose.yaml\n",
      "## Environment Variables",
      "## README",
      "## Agent Sessions",
      "## Development Guidelines",
    ].map((heading) => text.indexOf(heading));
    expect(order.every((at) => at >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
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
  ])("tool %s and search %j show %j", (tool, search, titles) => expect(filterSessions(sessions, tool, search).map((s) => s.title)).toEqual(titles));
});
