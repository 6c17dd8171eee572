// Every button of the main views can be reached and clicked while a run
// exists: brought into view by scrolling, its centre is inside the window and
// the element there is the button itself, with the run log closed or open.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { freePort } from "./harness";
import { call, openPage, registerFixture, resumeFromDashboard, openDashboard, runsSession, waitForStatus } from "./runsSession";

runsSession();

/** The buttons that are scrolled into view and then are not the element at their centre. */
function coveredButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const name = (b: HTMLElement) => `${b.getAttribute("aria-label") ?? b.title ?? ""} ${b.textContent ?? ""}`.trim() || b.outerHTML.slice(0, 80);
    const problems: string[] = [];
    for (const button of document.querySelectorAll<HTMLElement>("button")) {
      // A disabled button takes no click: there is nothing to reach.
      if (button.matches(":disabled") || button.getClientRects().length === 0 || getComputedStyle(button).visibility === "hidden") continue;
      // The least scrolling that shows it, as a user scrolls down to a row.
      button.scrollIntoView({ block: "nearest", inline: "nearest" });
      const box = button.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !button.contains(hit)) {
        const over = hit instanceof HTMLElement ? hit.className || hit.tagName : "nothing";
        problems.push(`${name(button)} at ${Math.round(x)},${Math.round(y)} under ${over}`);
      }
    }
    return problems;
  });
}

async function settled(page: Page, hash: string, ready: string, switchTo?: string) {
  await page.evaluate((h) => (location.hash = h), hash);
  if (switchTo) await page.getByRole("button", { name: switchTo, exact: true }).click();
  await page.locator(ready).first().waitFor();
  // Queries still loading change the layout: wait until no spinner is left.
  await page.locator(".spinner").first().waitFor({ state: "detached" });
}

describe("with a run going on", () => {
  it("covers no button of the main views at 960×600 and 1280×800, with the run log closed or open", async () => {
    const first = await openPage("#/projects");
    // Enough projects that the lists reach the bottom of the window.
    const projects = [];
    const ports: number[] = [];
    for (let n = 0; n < 14; n++) {
      const port = await freePort();
      ports.push(port);
      // The first one serves its port, so that the Ports page has its Open and Stop buttons.
      const serve = `node -e "require('net').createServer().listen(${port}, '127.0.0.1')"`;
      projects.push(
        await registerFixture(first, {
          name: `app-${String(n).padStart(2, "0")}`,
          files: { "package.json": "{}" },
          commands: [{ name: "Dev", command: n === 0 ? serve : "while :; do sleep 1; done", commandType: "dev" }],
          ports: [port],
        }),
      );
    }
    // The dashboard shows the five latest worked on: the first one is worked on
    // last and is a favourite, so it is among them even when the stamps tie.
    await call(first, "setProjectFavorite", projects[0].id, true);
    await call(first, "startWorkSession", projects[0].id);
    const page = await openDashboard();
    await resumeFromDashboard(page, projects[0]);
    await waitForStatus(page, "Running");

    const views: Array<[string, string, string?]> = [
      ["#/dashboard", ".dashboard-header"],
      ["#/projects", ".project-card", "Card view"],
      ["#/projects", ".project-row", "List view"],
      ["#/ports", `.ports-row[data-port="${ports[0]}"] [data-action="stop"]`],
      [`#/projects/${projects[0].id}?tab=overview`, ".detail-page"],
      ["#/settings", ".settings-row"],
    ];
    const found: string[] = [];
    for (const size of [
      { width: 960, height: 600 },
      { width: 1280, height: 800 },
    ]) {
      await page.setViewportSize(size);
      for (const drawer of ["closed", "open"] as const) {
        const open = (await page.locator(".run-log-drawer").count()) > 0;
        if ((drawer === "open") !== open) await page.locator(".run-log-toggle").click();
        await page.locator(".run-log-drawer").waitFor({ state: drawer === "open" ? "visible" : "detached" });
        for (const [hash, ready, switchTo] of views) {
          await settled(page, hash, ready, switchTo);
          for (const problem of await coveredButtons(page)) found.push(`${size.width}×${size.height} ${drawer} ${hash}: ${problem}`);
        }
      }
    }
    expect(found).toEqual([]);
  });
});
