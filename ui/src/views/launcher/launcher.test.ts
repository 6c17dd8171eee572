import { describe, expect, it } from "vitest";
import type { Project } from "../../bridge/types";
import { clampSelection, filterLauncherProjects, portAddress } from "./filter";

function project(id: number, fields: Partial<Project> = {}): Project {
  return {
    id,
    name: `Project ${id}`,
    description: "",
    localPath: `/work/p${id}`,
    status: "active",
    primaryLanguage: "",
    framework: "",
    packageManager: "",
    githubUrl: "",
    productionUrl: "",
    stagingUrl: "",
    adminUrl: "",
    lastWorkedAt: null,
    createdAt: "",
    updatedAt: "",
    archivedAt: null,
    isFavorite: false,
    isGitRepository: false,
    hasGitRemote: false,
    tags: [],
    ...fields,
  };
}

describe("launcher filtering", () => {
  const twenty = Array.from({ length: 20 }, (_, i) => project(i + 1));

  it("keeps the store's order, drops inactive projects and stops at 12", () => {
    const list = [project(99, { status: "inactive", name: "Project 99" }), ...twenty];
    expect(filterLauncherProjects(list, "").map((p) => p.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(filterLauncherProjects(list, "project 99")).toEqual([]);
  });

  it.each([
    ["  API ", { framework: "FastAPI" }, true],
    ["rust", { primaryLanguage: "Rust" }, true],
    ["billing", { description: "The billing service" }, true],
    ["/work/p7", {}, true],
    ["vue", {}, false],
  ] as const)("matches %j against %j: %s", (query, fields, shown) => {
    // Missing texts of an older record count as empty.
    const p = {
      ...project(7, fields as Partial<Project>),
      description: (fields as Partial<Project>).description ?? (undefined as unknown as string),
    };
    expect(filterLauncherProjects([p], query).length === 1).toBe(shown);
  });

  it("keeps the selection inside the list, 0 for an empty one", () => {
    expect(clampSelection(5, 3)).toBe(2);
    expect(clampSelection(1, 0)).toBe(0);
    expect(clampSelection(-1, 4)).toBe(0);
  });

  it("opens a port without url on the local host over http", () => {
    expect(portAddress({ port: 5173, url: null })).toBe("http://localhost:5173");
    expect(portAddress({ port: 3000, url: "http://app.test:3000" })).toBe("http://app.test:3000");
  });
});
