// The run-log drawer in the page against the real binary: the lines it keeps of
// long and odd output, stopping a run, and a run that outlives a reload.
import { describe, expect, it, vi } from "vitest";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  blankPage,
  call,
  drawerLines,
  LONG,
  openDashboard,
  openPage,
  pageErrors,
  pageUrl,
  processesWith,
  registerFixture,
  resumeFromDashboard,
  runsSession,
  waitForLastLine,
  waitForLine,
  waitForStatus,
} from "./runsSession";
import { reportDelay, reportWorstFrame } from "./frameBudget";

runsSession();

describe("the run-log drawer", () => {
  it("keeps lines 2 to 2,001 of a run printing 2,001 lines", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "many-lines",
      files: { "package.json": "{}" },
      // Ends only once the test has seen the last line, so that the closing
      // line comes after every output line.
      commands: [{ name: "Dev", command: "seq 1 2001; while [ ! -e done ]; do sleep 0.05; done", commandType: "dev" }],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLastLine(dashboard, "2001");
    writeFileSync(join(project.localPath, "done"), "");
    await waitForStatus(dashboard, "Success");
    const lines = await drawerLines(dashboard, "stdout");
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe("2");
  });

  it("keeps the last 2,000 of 100,000 streamed lines, its worst frame reported", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "flood",
      files: { "package.json": "{}" },
      // Waits for the test's signal, so that the lines stream into a settled page.
      commands: [{ name: "Dev", command: "while [ ! -e go ]; do sleep 0.02; done; seq 1 100000", commandType: "dev" }],
    });
    const dashboard = await blankPage();
    await dashboard.addInitScript(() => {
      const tasks: Array<{ start: number; duration: number }> = [];
      (window as unknown as { longTasks: typeof tasks }).longTasks = tasks;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) tasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask", buffered: true });
    });
    await dashboard.goto(pageUrl("#/dashboard"));
    await dashboard.waitForSelector(".dashboard-header");
    await resumeFromDashboard(dashboard, project);
    await waitForStatus(dashboard, "Running");
    const from = await dashboard.evaluate(() => performance.now());
    writeFileSync(join(project.localPath, "go"), "");
    await waitForStatus(dashboard, "Success");
    await waitForLastLine(dashboard, "100000");
    const lines = await drawerLines(dashboard, "stdout");
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe("98001");
    const worst = await dashboard.evaluate(
      (t0) =>
        Math.max(
          0,
          ...(window as unknown as { longTasks: Array<{ start: number; duration: number }> }).longTasks
            .filter((task) => task.start >= t0)
            .map((task) => task.duration),
        ),
      from,
    );
    reportWorstFrame("a run streaming 100,000 lines", worst);
  });

  // A benchmark case only (`make bench-ui`): on a busy machine the page falls
  // behind, its socket stalls and the native side drops lines by design, the
  // last one included, so the wait below cannot be a test outcome.
  it.runIf(process.env.DOVRIN_UI_PERF === "1")(
    "shows the last line of a 1,000,000-line run, its delay after the run's end reported",
    async () => {
      const page = await openPage("#/projects");
      const project = await registerFixture(page, {
        name: "million",
        files: { "package.json": "{}" },
        // The end is stamped by the wall clock the page reads too.
        commands: [{ name: "Dev", command: "while [ ! -e go ]; do sleep 0.02; done; seq 1 1000000; date +%s%N > ended", commandType: "dev" }],
      });
      const dashboard = await openDashboard();
      await resumeFromDashboard(dashboard, project);
      await waitForStatus(dashboard, "Running");
      // Notes the wall-clock time of the first frame that shows the last line.
      await dashboard.evaluate(() => {
        const w = window as unknown as { lastLineAt?: number };
        const look = () => {
          const lines = document.querySelectorAll(".run-log-body .run-line-stdout");
          if (lines.length > 0 && lines[lines.length - 1].textContent === "1000000") w.lastLineAt = Date.now();
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
      writeFileSync(join(project.localPath, "go"), "");
      await dashboard.waitForFunction(
        () => (window as unknown as { lastLineAt?: number }).lastLineAt !== undefined,
        // A sanitizer build on a busy machine sends a million events slowly: the deadline only ends a hang.
        undefined,
        { timeout: 900_000, polling: 500 },
      );
      await waitForStatus(dashboard, "Success");
      const lines = await drawerLines(dashboard, "stdout");
      expect(lines).toHaveLength(2000);
      expect(lines[0]).toBe("998001");
      expect(lines.at(-1)).toBe("1000000");
      const endedAt = Number(BigInt(readFileSync(join(project.localPath, "ended"), "utf8").trim()) / 1_000_000n);
      const shownAt = await dashboard.evaluate(() => (window as unknown as { lastLineAt: number }).lastLineAt);
      reportDelay("last line of a 1,000,000-line run shown after its end", Math.max(0, shownAt - endedAt), 1000);
    },
    1_000_000,
  );

  it("shows output that is not UTF-8 or holds escapes as text, and ignores runs it did not start", async () => {
    const page = await openPage("#/projects");
    const bytes = Buffer.concat([
      Buffer.from("\u001b[31mred\u001b[0m <b>bold</b> <img src=x onerror=alert(1)>\n"),
      Buffer.from([0xff, 0xfe]),
      Buffer.from(" tail\n"),
    ]);
    const project = await registerFixture(page, {
      name: "bad-bytes",
      files: { "package.json": "{}", "out.bin": bytes },
      commands: [{ name: "Dev", command: "cat out.bin", commandType: "dev" }],
    });
    // An earlier test's run may still be ending; the page would bring it back as live.
    await vi.waitFor(async () => expect(await call(page, "getRunningProcesses")).toEqual([]), LONG);
    const dashboard = await openDashboard();
    // Started past the page's store: its events carry a run id the store does not hold.
    const outside = await call(dashboard, "runCommand", { projectId: project.id, command: "seq 1 50", cwd: project.localPath });
    await vi.waitFor(async () => expect((await call(dashboard, "getRunningProcesses")).map((r) => r.runId)).not.toContain(outside), LONG);
    expect(await dashboard.locator(".run-log-pill, .run-log-drawer").count()).toBe(0);

    await resumeFromDashboard(dashboard, project);
    await waitForStatus(dashboard, "Success");
    expect(await drawerLines(dashboard, "stdout")).toEqual(["␛[31mred␛[0m <b>bold</b> <img src=x onerror=alert(1)>", "\uFFFD\uFFFD tail"]);
    expect(await dashboard.locator(".run-log-body b, .run-log-body img").count()).toBe(0);
    expect(await dashboard.locator(".run-log-select").count()).toBe(0);
    expect(pageErrors(dashboard)).toEqual([]);
  });
});

describe("stop and reload", () => {
  function ticker(name: string, marker: string) {
    return {
      name,
      files: { "package.json": "{}", "server.js": "let n = 0;\nsetInterval(() => console.log(`tick ${++n}`), 100);\n" },
      commands: [{ name: "Dev", command: `node server.js ${marker}`, commandType: "dev" }],
    };
  }

  it("stop from the dashboard ends the child; the run reads Stopped and the badge goes from 1 to 0", async () => {
    const marker = `stop-me-${Date.now()}`;
    const page = await openPage("#/projects");
    const project = await registerFixture(page, ticker("stoppable", marker));
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLine(dashboard, "tick 1");
    await dashboard.locator(".nav-pill", { hasText: "1" }).waitFor();
    await dashboard.locator(`[data-section="running"] [data-project-id="${project.id}"]`).waitFor();
    expect(processesWith(marker)).not.toEqual([]);

    await dashboard.locator(".run-log-header button", { hasText: "Stop" }).click();
    await waitForStatus(dashboard, "Stopped");
    await vi.waitFor(() => expect(processesWith(marker)).toEqual([]), LONG);
    await dashboard.locator(".nav-pill").waitFor({ state: "detached" });
    await dashboard.locator(`[data-section="running"]`).waitFor({ state: "detached" });
    expect(await dashboard.locator(".run-log-header button", { hasText: "Stop" }).count()).toBe(0);
    expect(await drawerLines(dashboard, "system")).toContain("--- finished (stopped) ---");
  });

  it("after a reload in the middle of a run, the drawer and the badge come back with the run live", async () => {
    const marker = `reload-${Date.now()}`;
    const page = await openPage("#/projects");
    const project = await registerFixture(page, ticker("reloaded", marker));
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLine(dashboard, "tick 2");
    const before = Math.max(...(await drawerLines(dashboard, "stdout")).map((l) => Number(l.split(" ")[1])));

    await dashboard.reload();
    await dashboard.locator(".run-log-project", { hasText: "reloaded" }).waitFor();
    await waitForStatus(dashboard, "Running");
    await dashboard.locator(".nav-pill", { hasText: "1" }).waitFor();
    await waitForLine(dashboard, `tick ${before + 2}`);
    expect(await drawerLines(dashboard, "system")).toEqual([`$ node server.js ${marker}`]);
    // What it printed before the reload is shown again, each line once.
    const ticks = (await drawerLines(dashboard, "stdout")).map((l) => Number(l.split(" ")[1]));
    expect(ticks.slice(0, before)).toEqual(Array.from({ length: before }, (_, i) => i + 1));
    expect(ticks.filter((t, i) => ticks.indexOf(t) !== i)).toEqual([]);

    await dashboard.locator(".run-log-header button", { hasText: "Stop" }).click();
    await waitForStatus(dashboard, "Stopped");
    await vi.waitFor(() => expect(processesWith(marker)).toEqual([]), LONG);
    expect(existsSync(project.localPath)).toBe(true);
  });
});
