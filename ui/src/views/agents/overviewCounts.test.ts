import { describe, expect, it } from "vitest";
import type { AiConfigEntry, Project } from "../../bridge/types";
import { countedEntries, entriesFor, filterRows, overviewStats, tooltipPosition, type OverviewRow } from "./overviewCounts";

const entry = (relativePath: string, tool: string, category = "Instructions") =>
  ({ name: relativePath, relativePath, tool, category }) as AiConfigEntry;
const row = (name: string, localPath: string, entries: AiConfigEntry[]): OverviewRow => ({
  project: { id: 1, name, description: "", localPath } as Project,
  entries,
  error: false,
});

const both = [entry("AGENTS.md", "Codex"), entry("CLAUDE.md", "Claude")];

describe("overview counts", () => {
  it("counts AGENTS.md for OpenCode too, but once in the total", () => {
    const tools = ["Claude", "Codex", "OpenCode"];
    expect(countedEntries(both, tools)).toHaveLength(2);
    expect(tools.map((tool) => entriesFor(both, tool).length)).toEqual([1, 1, 1]);
  });

  it("counts nothing of named tools when only General is selected", () => {
    const rows = [row("a", "/a", both), row("b", "/b", [entry("skills/x.md", "General", "Skills")])];
    expect(overviewStats(rows, ["General"])).toEqual({ projects: 2, configured: 1, files: 1, skills: 1 });
    expect(filterRows(rows, ["General"], "", "missing").map((r) => r.project.name)).toEqual(["a"]);
  });

  it.each([
    ["", "configured", [], []],
    ["WORK/ap", "all", ["Claude"], ["x"]],
    ["nothing", "all", ["Claude"], []],
    ["", "missing", ["Claude"], ["empty"]],
  ] as const)("search %j with filter %s and tools %j shows %j", (search, filter, tools, names) => {
    const rows = [row("x", "/home/me/work/app", both), row("empty", "/e", [])];
    expect(filterRows(rows, tools, search, filter).map((r) => r.project.name)).toEqual(names);
  });

  it("opens a tooltip upwards near the bottom edge when above has more room", () => {
    const viewport = { width: 1000, height: 800 };
    expect(tooltipPosition({ top: 760, bottom: 780, left: 0, width: 40 }, viewport, true, 2)).toEqual({ x: 160, bottom: 46 });
    expect(tooltipPosition({ top: 100, bottom: 120, left: 500, width: 40 }, viewport, true, 2)).toEqual({ x: 520, top: 126 });
  });
});
