import { beforeEach, describe, expect, it } from "vitest";
import type { TechStack } from "../../bridge/types";
import { initI18n, t } from "../../i18n";
import { diagnosticDetail, diagnosticLabel } from "./diagnosticsText";
import { shownTabs, tabFromQuery } from "./projectTabs";
import { tagSuggestions } from "./TagEditor";
import { deletionAllowed, groupTechStacks } from "./techGroups";

beforeEach(() => initI18n("en"));

describe("diagnostic texts", () => {
  it.each([
    ["3 uncommitted change(s)", "3 uncommitted changes", "未コミットの変更が3件あります"],
    ["1 uncommitted change(s)", "1 uncommitted change", null],
    ["pnpm not found", "pnpm not found", null],
    ["/Users/me/app not found", "/Users/me/app not found", null],
    ["Missing required variables: API_URL, DB_HOST", "Missing required variables: API_URL, DB_HOST", null],
    ["node_modules missing. Run pnpm install", "node_modules missing. Run pnpm install", null],
    ["pnpm available", "pnpm available", null],
    ["Clean working tree", "Clean working tree", null],
    ["/home/me/app", "/home/me/app", "/home/me/app"],
    ["3 uncommitted change(s) today", "3 uncommitted change(s) today", null],
    [
      "Docker refuses this account (add it to the docker group)",
      "Docker refuses this account (add it to the docker group)",
      "Docker がこのアカウントを拒否しています（docker グループに追加してください）",
    ],
    // git's reason for refusing a repository is its own, in any language.
    [
      "git cannot read this repository: index file corrupt",
      "git cannot read this repository: index file corrupt",
      "git cannot read this repository: index file corrupt",
    ],
  ])("%j is shown as %j", (detail, english, japanese) => {
    expect(diagnosticDetail(detail, t)).toBe(english);
    if (japanese !== null) {
      initI18n("ja");
      expect(diagnosticDetail(detail, t)).toBe(japanese);
    }
  });

  it("recognises every literal detail in Japanese rather than passing it through", () => {
    initI18n("ja");
    for (const detail of [
      "Clean working tree",
      "Not a git repository",
      "No .env in use",
      "Available",
      "node_modules present",
      "Docker is not running",
      "All set",
      "Docker refuses this account (add it to the docker group)",
      ".env.example exists but .env is missing",
    ]) {
      expect(diagnosticDetail(detail, t)).not.toBe(detail);
    }
    expect(diagnosticDetail("pnpm not found", t)).toContain("pnpm");
  });

  it.each([
    ["port_5173", "whatever", "Port 5173"],
    ["env", "Env", ".env"],
    ["cache", "Cache dir", "Cache dir"],
    ["pm", "x", "Package manager"],
  ])("key %s is labelled %j", (key, label, expected) => {
    expect(diagnosticLabel({ key, label, level: "ok", detail: "" }, t)).toBe(expected);
  });
});

describe("tabs", () => {
  const built = (key: string) => key === "overview" || key === "launch";

  it.each([
    [null, "overview"],
    ["bogus", "overview"],
    ["launch", "launch"],
    ["git", "overview"],
  ])("?tab=%s opens %s", (value, expected) => expect(tabFromQuery(value, built)).toBe(expected));

  it("lists only built tabs, and groups only with a built item", () => {
    expect(shownTabs(built)).toEqual([
      { key: "overview", textKey: "detail.tabs.overview" },
      { textKey: "detail.tabs.run", items: [{ key: "launch", textKey: "detail.tabs.launch" }] },
    ]);
  });
});

describe("overview helpers", () => {
  const entry = (name: string, category: string): TechStack => ({ id: name.length, projectId: 1, name, version: "", category, detected: true });

  it("groups by category in the order of first appearance, an empty category under Other", () => {
    const groups = groupTechStacks([entry("ts", "language"), entry("x", ""), entry("js", "language"), entry("y", "Other")]);
    expect(groups.map((g) => [g.category, g.entries.map((e) => e.name)])).toEqual([
      ["language", ["ts", "js"]],
      ["Other", ["x", "y"]],
    ]);
  });

  it.each([
    ["shop ", true],
    ["  shop", true],
    ["Shop", false],
    ["sho", false],
  ])("deleting shop with %j typed is allowed: %s", (typed, allowed) => expect(deletionAllowed(typed, "shop")).toBe(allowed));

  it("suggests known tags containing the text that the project lacks", () => {
    const all = [
      { id: 1, name: "api-server" },
      { id: 2, name: "rapid" },
      { id: 3, name: "web" },
    ];
    expect(tagSuggestions(all, [{ id: 2, name: "rapid" }], " API")).toEqual([{ id: 1, name: "api-server" }]);
    expect(tagSuggestions(all, [], "")).toEqual(all);
  });
});
