import { describe, expect, it } from "vitest";
import type { Project, ProjectPort } from "../../bridge/types";
import { attributePortOwner, isPathWithin } from "../../runs/runningProjects";
import { activePortRows, distinctPorts, portOwners } from "./portRows";

describe("port owner", () => {
  // Names stand in for project ids, so that the table reads.
  const a = { projectId: "a", localPath: "/work/app" };
  const nested = { projectId: "nested", localPath: "/work/app/server" };
  const elsewhere = { projectId: "b", localPath: "/work/other" };

  it.each([
    ["no claimant", [], "/x", null],
    ["a single claimant, whatever the folder", [elsewhere], "/tmp", "b"],
    ["a single claimant without a folder", [elsewhere], null, "b"],
    ["several claimants, no folder", [a, elsewhere], null, null],
    ["the claimant holding the folder", [a, elsewhere], "/work/app/src", "a"],
    ["the deepest of two holding folders", [a, nested], "/work/app/server/bin", "nested"],
    ["no claimant holds the folder", [a, elsewhere], "/srv", null],
    ["a name prefix is not a parent folder", [a, elsewhere], "/work/application", null],
  ] as const)("%s", (_, claimants, cwd, owner) => {
    expect(attributePortOwner(claimants as never, cwd)).toBe(owner);
  });

  it("treats a trailing slash as the same folder", () => {
    expect(isPathWithin("/work/app/x", "/work/app/")).toBe(true);
    expect(isPathWithin("", "/work")).toBe(false);
  });
});

describe("port rows", () => {
  const port = (id: number, projectId: number, n: number): ProjectPort => ({
    id,
    projectId,
    port: n,
    protocol: "tcp",
    label: "",
    url: "",
    required: false,
  });
  const projects = [
    { id: 1, status: "active", localPath: "/w/one" },
    { id: 2, status: "inactive", localPath: "/w/two" },
    { id: 3, status: "active", localPath: "/w/three" },
  ] as Project[];
  const all: Array<[ProjectPort, string]> = [
    [port(1, 1, 3000), "one"],
    [port(2, 2, 4000), "two"],
    [port(3, 3, 3000), "three"],
    [port(4, 9, 5000), "gone"],
  ];

  it("hides inactive projects and keeps projects missing from the list", () => {
    expect(activePortRows(all, projects).map((r) => r.projectName)).toEqual(["one", "three", "gone"]);
    expect(distinctPorts(all)).toEqual([3000, 4000, 5000]);
  });

  it("gives a shared port to the project whose folder holds the listener", () => {
    const owners = portOwners(all, projects, [
      { port: 3000, inUse: true, processName: "node", pid: 10, cwd: "/w/three/web" },
      { port: 4000, inUse: false, processName: "", pid: null, cwd: null },
    ]);
    expect([...owners]).toEqual([[3000, 3]]);
  });
});
