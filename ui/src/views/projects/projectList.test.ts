import { describe, expect, it } from "vitest";
import type { Project } from "../../bridge/types";
import { collectTags, filterProjects, rescanMessage, sortProjects } from "./projectList";

let nextId = 1;
function project(fields: Partial<Project>): Project {
  return {
    id: nextId++,
    name: "p",
    description: "",
    localPath: `/p/${nextId}`,
    status: "active",
    primaryLanguage: "",
    framework: "",
    packageManager: "",
    githubUrl: "",
    productionUrl: "",
    stagingUrl: "",
    adminUrl: "",
    lastWorkedAt: null,
    createdAt: "2024-01-01 00:00:00",
    updatedAt: "2024-01-01 00:00:00",
    archivedAt: null,
    isFavorite: false,
    isGitRepository: true,
    hasGitRemote: true,
    tags: [],
    ...fields,
  };
}
const names = (list: Project[]) => list.map((p) => p.name);
const noFilter = { searchText: "", statusFilter: "all" as const, tagFilter: new Set<number>() };

describe("sorting", () => {
  const oldFavorite = project({ name: "old-fav", isFavorite: true, createdAt: "2019-01-01 00:00:00", lastWorkedAt: "2019-01-02 00:00:00" });
  const today = project({ name: "today", createdAt: "2025-06-01 00:00:00", lastWorkedAt: "2025-06-15 10:00:00" });
  const neverA = project({ name: "never-a", createdAt: "2025-05-01 00:00:00" });
  const yesterday = project({ name: "yesterday", createdAt: "2020-01-01 00:00:00", lastWorkedAt: "2025-06-14 10:00:00" });
  const neverB = project({ name: "Never-b", createdAt: "2025-04-01 00:00:00" });
  const all = [neverA, today, oldFavorite, neverB, yesterday];

  it.each([
    ["lastWorkedAt", ["old-fav", "today", "yesterday", "never-a", "Never-b"]],
    ["createdAt", ["old-fav", "today", "never-a", "Never-b", "yesterday"]],
    ["name", ["old-fav", "Never-b", "never-a", "today", "yesterday"]],
  ] as const)("by %s keeps favourites on top and never-worked projects in catalogue order", (sort, expected) => {
    expect(names(sortProjects(all, sort, "en"))).toEqual(expected);
  });

  it("sorts names with the Japanese collation in Japanese", () => {
    const list = [project({ name: "さくら" }), project({ name: "あおい" }), project({ name: "かえで" })];
    expect(names(sortProjects(list, "name", "ja"))).toEqual(["あおい", "かえで", "さくら"]);
  });
});

describe("filtering", () => {
  const api = { id: 1, name: "api" };
  const web = { id: 2, name: "web" };
  const list = [
    project({ name: "shop", framework: "Next.js", tags: [web] }),
    project({ name: "gateway", tags: [api], status: "inactive" }),
    project({ name: "cli", primaryLanguage: "Rust" }),
    project({ name: "docs", description: "The NEXT docs", tags: [api, web] }),
  ];

  it("matches the search in name, description, path, framework or language, ignoring case", () => {
    expect(names(filterProjects(list, { ...noFilter, searchText: "next" }))).toEqual(["shop", "docs"]);
    expect(names(filterProjects(list, { ...noFilter, searchText: "RUST" }))).toEqual(["cli"]);
    expect(names(filterProjects(list, { ...noFilter, searchText: list[1].localPath }))).toEqual(["gateway"]);
  });

  it("keeps projects with any selected tag, within the status filter", () => {
    const tags = new Set([1, 2]);
    expect(names(filterProjects(list, { ...noFilter, tagFilter: tags }))).toEqual(["shop", "gateway", "docs"]);
    expect(names(filterProjects(list, { ...noFilter, tagFilter: tags, statusFilter: "active" }))).toEqual(["shop", "docs"]);
  });

  it("lists every tag once, by name", () => {
    expect(collectTags(list, "en")).toEqual([api, web]);
  });
});

it.each([
  [5, 3, 2, "Re-scanned 5 · updated 3 · skipped 2 (path missing)"],
  [4, 0, 0, "Re-scanned 4 · updated 0"],
])("re-scan of %i, %i updated, %i skipped reads %j", (scanned, updated, skipped, text) => {
  expect(rescanMessage(scanned, updated, skipped)).toBe(text);
});
