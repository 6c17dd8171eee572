// Resuming a project from the dashboard in the page against the real binary:
// the dev server its output reports, and a declared port some other process holds.
import { describe, expect, it, vi } from "vitest";
import { freePort } from "./harness";
import {
  alive,
  call,
  drawerLines,
  LONG,
  nodeProject,
  openDashboard,
  openPage,
  opened,
  pageErrors,
  portHolder,
  processesWith,
  registerFixture,
  resumeFromDashboard,
  runsSession,
  waitForLine,
} from "./runsSession";

runsSession();

describe("resume from the dashboard", () => {
  it("opens the dev server the output reports, not the registered port", async () => {
    const page = await openPage("#/projects");
    // Its registered port is one no process holds, so the resume asks nothing.
    const registered = await freePort();
    const project = await registerFixture(page, {
      name: "vite-app",
      files: nodeProject(
        "vite-app",
        "console.log('  VITE ready');\nconsole.log('  ➜  Local:   http://localhost:5174/');\nsetInterval(() => {}, 1 << 30);\n",
        {
          devDependencies: { vite: "^5.0.0" },
        },
      ),
      ports: [registered],
    });
    expect((await call(page, "listProjectPorts", project.id)).map((p) => p.port)).toEqual([registered]);
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    // The banner shows for 5 s once the resume is done; the watch goes on after it.
    await dashboard.locator(".dashboard-banner", { hasText: "Started" }).waitFor();
    await waitForLine(dashboard, `Detected dev server at http://localhost:5174 (registered :${registered}) — opening`);
    await vi.waitFor(() => expect(opened()).toContain("http://localhost:5174"), LONG);
    expect(opened()).not.toContain(`http://localhost:${registered}`);
    expect(await drawerLines(dashboard, "system")).toEqual(expect.arrayContaining(["$ npm run dev", "Waiting for dev server to report its URL…"]));
    expect(pageErrors(dashboard)).toEqual([]);
  });

  it("opens no browser for a run that fails before its server answers, and the drawer says why", async () => {
    const page = await openPage("#/projects");
    const port = await freePort();
    const project = await registerFixture(page, {
      name: "broken-server",
      files: { "package.json": "{}" },
      commands: [{ name: "Dev", command: "no-such-dev-server runserver", commandType: "dev" }],
      ports: [port],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForLine(dashboard, "--- finished (failed, exit 127) ---");
    // The watch's last word, whichever it is: the opener is called only after an "Opening" line.
    const verdict = dashboard.locator(".run-log-body .run-line-system", { hasText: /^(Browser not opened|Opening )/ });
    await verdict.first().waitFor();
    const url = `http://localhost:${port}`;
    expect(await verdict.allTextContents()).toEqual([`Browser not opened: the run ended before its dev server answered at ${url}.`]);
    expect(opened()).not.toContain(url);
    expect(pageErrors(dashboard)).toEqual([]);
  });

  it.each(["open", "stop", "start"] as const)("asks about a busy declared port; choice %s does what it says", async (choice) => {
    const holder = await portHolder();
    const page = await openPage("#/projects");
    const marker = `fresh-${choice}-${Date.now()}`;
    const project = await registerFixture(page, {
      name: `busy-${choice}`,
      files: { "package.json": "{}" },
      commands: [{ name: "Dev", command: `node -e "console.log('fresh start'); setInterval(() => {}, 1 << 30)" ${marker}`, commandType: "dev" }],
      ports: [holder.port],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    const dialog = dashboard.locator(".confirm-panel");
    await dialog.waitFor();
    expect(await dialog.locator(".confirm-title").textContent()).toBe("Port already in use");
    expect(await dialog.locator(".confirm-message").textContent()).toBe(
      `Port ${holder.port} is already in use by node (pid ${holder.child.pid}).\nThis project may already be running.`,
    );
    expect(await dialog.locator(".confirm-choice-label").allTextContents()).toEqual(["Open existing", "Stop & restart", "Start anyway"]);
    const labels = { open: "Open existing", stop: "Stop & restart", start: "Start anyway" };
    await dialog.locator(".confirm-choice", { hasText: labels[choice] }).click();

    if (choice === "open") {
      await dashboard.locator(".dashboard-banner", { hasText: `Already running on :${holder.port} — opened existing instance.` }).waitFor();
      await vi.waitFor(() => expect(opened()).toContain(`http://localhost:${holder.port}`), LONG);
      expect(await call(dashboard, "getRunningProcesses")).toEqual([]);
      expect(await dashboard.locator(".run-log-pill, .run-log-drawer").count()).toBe(0);
      expect(alive(holder.child.pid!)).toBe(true);
      return;
    }
    await waitForLine(dashboard, "fresh start");
    expect(processesWith(marker)).not.toEqual([]);
    if (choice === "stop") await holder.exited;
    else expect(alive(holder.child.pid!)).toBe(true);
  });
});
