// What the page says when things go wrong, where the user looks: a resume
// whose command fails at once, a folder dialog the headless app cannot show,
// a backup that fails at the bottom of a short window, and badges of the
// list view that do not fit.
import { describe, expect, it } from "vitest";
import { call, openDashboard, openPage, registerFixture, resumeFromDashboard, runsSession, waitForStatus } from "./runsSession";

runsSession();

const HEADLESS = "dovrin is running headless: there is no native window, so no file dialog can be shown";

describe("outcomes", () => {
  it("says a resume failed when its command fails at once, never Started", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "broken",
      files: { "package.json": "{}" },
      commands: [{ name: "Dev", command: "exit 3", commandType: "dev" }],
    });
    const dashboard = await openDashboard();
    await resumeFromDashboard(dashboard, project);
    await waitForStatus(dashboard, "Failed");
    const banner = dashboard.locator(".dashboard-banner");
    await expect.poll(() => banner.textContent()).toBe("Failed: the command ended with exit code 3 — see the run log.");
    expect(await banner.getAttribute("class")).toContain("banner-error");
  });

  it("tells a folder dialog the app cannot show as it is, pointing to Scan and Add Manually, with the header's buttons left in their row", async () => {
    const page = await openPage("#/projects");
    await page.setViewportSize({ width: 960, height: 600 });
    const buttons = page.locator(".projects-header-actions > button");
    const tops = () => buttons.evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().top)));
    const before = await tops();
    expect(new Set(before).size).toBe(1);
    await page.getByRole("button", { name: "Add Folder" }).click();
    const notice = page.locator(".projects-notice[role=status]");
    await expect.poll(() => notice.textContent()).toBe(`${HEADLESS}. Use "Scan" or "Add Manually" instead. Scan`);
    expect(await notice.getByRole("link", { name: "Scan" }).getAttribute("href")).toBe("#/scan");
    expect(await tops()).toEqual(before);
    expect(await page.getByText("Analysis error", { exact: false }).count()).toBe(0);
  });

  it("brings a failed backup's reason into sight on a short window", async () => {
    const page = await openPage("#/settings");
    await page.setViewportSize({ width: 960, height: 600 });
    const button = page.getByRole("button", { name: "Create Backup" });
    // The button on the window's last line, the failure below it.
    await button.evaluate((el) => el.scrollIntoView({ block: "end" }));
    await button.click();
    const failure = page.locator(".backup-failure");
    await expect.poll(() => failure.textContent()).toBe(`Backup failed: ${HEADLESS}`);
    await expect
      .poll(() =>
        failure.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const view = document.querySelector(".content-scroll")!.getBoundingClientRect();
          return box.top >= view.top && box.bottom <= view.bottom;
        }),
      )
      .toBe(true);
  });

  it("cuts a list row's badge that does not fit with an ellipsis, at 1024 px", async () => {
    const page = await openPage("#/projects");
    const project = await registerFixture(page, {
      name: "tagged",
      files: { "package.json": JSON.stringify({ dependencies: { react: "1", vite: "1", typescript: "1", tailwindcss: "1" } }) },
    });
    for (const tag of ["customer-facing-storefront-checkout", "payments", "critical"]) await call(page, "addProjectTag", project.id, tag);
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.reload();
    await page.getByRole("button", { name: "List view", exact: true }).click();
    const row = page.locator(`.project-row[data-project-id="${project.id}"]`);
    await row.locator(".project-cell-badges .badge").first().waitFor();
    // Each shown badge ends inside its cell, and one cut short says so.
    const cut = await row.evaluate((r) =>
      [...r.querySelectorAll<HTMLElement>(".project-cell-badges .badge-line-item .badge")]
        .filter((b) => {
          const cell = b.closest(".project-cell-badges")!.getBoundingClientRect();
          const box = b.getBoundingClientRect();
          const clipped = b.scrollWidth > b.clientWidth + 1 || box.right > cell.right + 0.5;
          return clipped && getComputedStyle(b).textOverflow !== "ellipsis";
        })
        .map((b) => b.textContent),
    );
    expect(cut).toEqual([]);
  });
});
