import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createQueryClient } from "../bootstrap";
import type { PortUsage, Project, ProjectPort } from "../bridge/types";
import { fakeBridge } from "../test/fakeBridge";
import { attributePortOwner, computeRunningProjectIds, isPathWithin, useRunningProjectIds } from "./runningProjects";
import { resetRunStoreForTests, useRunStore } from "./runStore";

const project = (id: number, localPath: string) => ({ id, localPath }) as Project;
const port = (projectId: number, n: number) => ({ id: projectId * 100 + n, projectId, port: n }) as ProjectPort;
const usage = (n: number, cwd: string | null, inUse = true): PortUsage => ({ port: n, inUse, processName: "node", pid: 1, cwd });

beforeEach(() => resetRunStoreForTests());
afterEach(() => vi.unstubAllGlobals());

describe("isPathWithin", () => {
  it.each([
    ["/a/b/c", "/a/b", true],
    ["/a/b", "/a/b", true],
    ["/a/b/c", "/a/b/", true],
    ["/a/bc/d", "/a/b", false],
    ["", "/a", false],
    ["/a", "", false],
  ])("%j within %j is %s", (path, dir, expected) => expect(isPathWithin(path, dir)).toBe(expected));
});

describe("attributePortOwner", () => {
  const nested = [
    { projectId: 1, localPath: "/a" },
    { projectId: 2, localPath: "/a/b" },
  ];
  it.each([
    [[], "/a", null],
    [[{ projectId: 5 }], null, 5],
    [[{ projectId: 5, localPath: "/p" }], "/elsewhere", 5],
    [nested, "/a/b/c", 2],
    [nested, "/a/x", 1],
    [nested, "/x", null],
    [nested, null, null],
    [nested, "", null],
    [
      [
        { projectId: 1, localPath: "/a" },
        { projectId: 3, localPath: "/a" },
      ],
      "/a/z",
      1,
    ],
    [[{ projectId: 1 }, { projectId: 3, localPath: "/q" }], "/q/1", 3],
  ])("candidates %j with cwd %j: owner %j", (candidates, cwd, owner) => {
    expect(attributePortOwner(candidates, cwd)).toBe(owner);
  });
});

describe("computeRunningProjectIds", () => {
  const projects = [project(1, "/a"), project(2, "/a/b"), project(3, "/db")];
  const ports: Array<[ProjectPort, string]> = [
    [port(1, 3000), "one"],
    [port(2, 3000), "two"],
    [port(3, 5432), "db"],
  ];

  it("joins live runs with the owners of listening declared ports", () => {
    expect(computeRunningProjectIds([9], projects, ports, [usage(3000, "/a/b/c"), usage(5432, "/anywhere")])).toEqual(new Set([9, 2, 3]));
    expect(computeRunningProjectIds([], projects, ports, [usage(3000, "/x"), usage(3000, null), usage(5432, "/", false)])).toEqual(new Set());
    expect(computeRunningProjectIds([], projects, ports, [usage(8080, "/a")])).toEqual(new Set());
  });
});

describe("useRunningProjectIds", () => {
  function wrapper({ children }: { children: ReactNode }) {
    return <QueryClientProvider client={createQueryClient()}>{children}</QueryClientProvider>;
  }

  it("asks for no port usage without declared ports; only live runs count", async () => {
    const { calls } = fakeBridge({ list_projects: () => ({ json: [project(1, "/a")] }), list_all_ports: () => ({ json: [] }) });
    useRunStore.setState({
      runs: new Map([[4, { runId: 4, projectId: 1, projectName: "a", command: "x", status: "running", exitCode: null, lines: [], startedAt: 0 }]]),
    });
    const { result } = renderHook(() => useRunningProjectIds(), { wrapper });
    await waitFor(() => expect(calls.map((c) => c.command)).toContain("list_all_ports"));
    expect(result.current).toEqual(new Set([1]));
    expect(calls.map((c) => c.command)).not.toContain("list_used_ports");
  });

  it("asks for the distinct declared ports in their first order", async () => {
    const { calls } = fakeBridge({
      list_projects: () => ({ json: [project(1, "/a"), project(2, "/b")] }),
      list_all_ports: () => ({
        json: [
          [port(1, 5173), "a"],
          [port(2, 3000), "b"],
          [port(1, 3000), "a"],
        ],
      }),
      list_used_ports: () => ({ json: [usage(5173, null)] }),
    });
    const { result } = renderHook(() => useRunningProjectIds(), { wrapper });
    await waitFor(() => expect(result.current).toEqual(new Set([1])));
    expect(calls.find((c) => c.command === "list_used_ports")?.body).toEqual({ ports: [5173, 3000] });
  });
});
