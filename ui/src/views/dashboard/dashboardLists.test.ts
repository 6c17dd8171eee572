import { describe, expect, it } from "vitest";
import type { Project } from "../../bridge/types";
import { idleProjects, inactivityPeriod, recentProjects, runningProjects } from "./dashboardLists";

const NOW = Date.parse("2025-06-15T12:00:00Z");
const ago = (d: number) => new Date(NOW - d * 86_400_000).toISOString();
const p = (id: number, lastWorkedAt: string | null, updatedAt = ago(0), status = "active") =>
  ({ id, name: `p${id}`, lastWorkedAt, updatedAt, status }) as Project;

describe("dashboard lists", () => {
  it("lists the five most recently worked on, never those without work history", () => {
    const projects = [p(1, ago(6)), p(2, ago(1)), p(3, null), p(4, ago(3)), p(5, ago(2)), p(6, ago(5)), p(7, ago(4))];
    expect(recentProjects(projects).map((x) => x.id)).toEqual([2, 5, 4, 7, 6]);
  });

  it("lists idle projects by their age, skipping those marked inactive", () => {
    const projects = [p(1, null, ago(40)), p(2, ago(400)), p(3, ago(29)), p(4, ago(500), ago(0), "inactive"), p(5, ago(90))];
    expect(idleProjects(projects, NOW).map(({ project, days }) => [project.id, days, inactivityPeriod(days)])).toEqual([
      [2, 400, "1yr+"],
      [5, 90, "90d+"],
      [1, 40, "30d+"],
    ]);
  });

  it.each([
    [30, "30d+"],
    [89, "30d+"],
    [90, "90d+"],
    [180, "180d+"],
    [364, "180d+"],
    [365, "1yr+"],
  ])("%d days is %s", (d, label) => {
    expect(inactivityPeriod(d)).toBe(label);
  });

  it("keeps catalogue order for running projects", () => {
    expect(runningProjects([p(3, null), p(1, null), p(2, null)], [2, 3]).map((x) => x.id)).toEqual([3, 2]);
  });
});
