// Every table of the page keeps its cells under their headings while it is
// scrolled sideways, by a wheel or touchpad swipe and by the keyboard, in the
// smallest window the app is used in and at its default size.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startChromium, startDovrin, type Browser, type Dovrin } from "./harness";
import { call, projectFolder } from "./fixtures";
import { catalogue, settle, watchCalls } from "./axeRoutes";

let dovrin: Dovrin;
let browser: Browser;
let root: string;
let projectId: number;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "dovrin-tables-"));
  [dovrin, browser] = await Promise.all([startDovrin({ root }), startChromium()]);
  projectId = await catalogue(dovrin, root);
  // One folder the scan finds unregistered: a row whose box can take the focus.
  projectFolder(root, "unlisted");
  await call(dovrin, "set_setting", { key: "projectListView", value: "list" });
});

afterAll(async () => {
  await Promise.all([browser?.close(), dovrin?.stop()]);
  rmSync(root, { recursive: true, force: true });
});

interface Table {
  name: string;
  route: () => string;
  /** The heading cells and the first row's cells, in column order. */
  head: string;
  row: string;
  /** Shows the table once the route is open. */
  fill?: (page: Page) => Promise<void>;
}

const TABLES: Table[] = [
  { name: "Projects", route: () => "/projects", head: ".project-table-header > *", row: ".project-row" },
  { name: "Ports", route: () => "/ports", head: ".ports-grid.project-list-table-header > *", row: ".ports-row" },
  { name: "Agent", route: () => "/ai-config", head: ".agent-overview-table .project-list-table-header > *", row: ".agent-overview-body-row" },
  {
    name: "Scan",
    route: () => "/scan",
    head: ".scan-grid.project-list-table-header > *",
    row: ".scan-row",
    fill: async (page) => {
      await page.fill(".scan-path", root);
      await page.click("[data-action=scan]");
    },
  },
  { name: "Env Vars", route: () => `/projects/${projectId}?tab=env`, head: ".tab-table thead th", row: ".tab-table tbody tr" },
  { name: "Commands", route: () => `/projects/${projectId}?tab=commands`, head: ".tab-table thead th", row: ".tab-table tbody tr" },
  { name: "Dashboard ports", route: () => "/dashboard", head: ".dashboard-ports thead th", row: ".dashboard-ports tbody tr" },
];

interface Layout {
  /** Left edges of the heading cells and of the first row's cells. */
  heads: number[];
  cells: number[];
  /** Left and right edges of the heading row and of the first row. */
  headBox: [number, number];
  rowBox: [number, number];
  /** The right edge of the rightmost cell, heading or row. */
  cellsEnd: number;
  /** Whether the first row is wider than what its scroller shows. */
  wide: boolean;
}

function layout(page: Page, table: Table): Promise<Layout> {
  return page.evaluate(
    ([head, row]) => {
      const heads = [...document.querySelectorAll(head)];
      const first = document.querySelector(row)!;
      const cells = [...first.children];
      const headRow = heads[0].parentElement!;
      const box = (el: Element) => el.getBoundingClientRect();
      // Where the cell's grid area or table cell begins: its box less its margin.
      const start = (el: Element) => box(el).left - parseFloat(getComputedStyle(el).marginLeft);
      let scroller: Element | null = first.parentElement;
      while (scroller && !(scroller.scrollWidth > scroller.clientWidth && /auto|scroll/.test(getComputedStyle(scroller).overflowX)))
        scroller = scroller.parentElement;
      return {
        heads: heads.map((h) => Math.round(start(h))),
        cells: cells.map((c) => Math.round(start(c))),
        headBox: [Math.round(box(headRow).left), Math.round(box(headRow).right)] as [number, number],
        rowBox: [Math.round(box(first).left), Math.round(box(first).right)] as [number, number],
        cellsEnd: Math.round(Math.max(...[...heads, ...cells].map((c) => box(c).right))),
        wide: scroller !== null,
      };
    },
    [table.head, table.row] as const,
  );
}

/** Every scroller around the table back at its left edge. */
function scrollHome(page: Page, table: Table) {
  return page.evaluate((row) => {
    for (let el = document.querySelector(row)?.parentElement; el; el = el.parentElement) el.scrollLeft = 0;
  }, table.row);
}

const firstLeft = async (page: Page, table: Table) => (await layout(page, table)).cells[0];

/** The cells stand under their headings, and the heading row (its background) and the row (its line) span every cell. */
function expectAligned(l: Layout) {
  expect(l.cells.length).toBe(l.heads.length);
  for (const [i, left] of l.cells.entries()) expect(Math.abs(left - l.heads[i]), `column ${i + 1}`).toBeLessThanOrEqual(1);
  expect(Math.abs(l.headBox[0] - l.rowBox[0])).toBeLessThanOrEqual(1);
  expect(l.headBox[1], "the heading row's end").toBeGreaterThanOrEqual(Math.max(l.rowBox[1], l.cellsEnd) - 1);
  expect(l.rowBox[1], "the row's end").toBeGreaterThanOrEqual(l.cellsEnd - 1);
}

for (const [width, height] of [
  [960, 600],
  [1280, 800],
]) {
  describe(`the tables in a ${width}×${height} window`, () => {
    let page: Page;
    let pending: () => number;

    beforeAll(async () => {
      page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      pending = watchCalls(page);
      await page.goto(`${dovrin.mainUrl.split("#")[0]}#/projects`);
      await page.locator(".sidebar").waitFor();
    });

    afterAll(async () => {
      await page?.close();
    });

    for (const table of TABLES) {
      it(`keep ${table.name}'s first row under its headings after a sideways wheel and after arrow keys`, async () => {
        await page.evaluate((r) => (window.location.hash = `#${r}`), table.route());
        await table.fill?.(page);
        await page.locator(table.row).first().waitFor();
        await settle(page, pending);
        const start = await layout(page, table);
        expectAligned(start);

        // A sideways wheel (a touchpad swipe) over the first row.
        const box = (await page.locator(table.row).first().boundingBox())!;
        await page.mouse.move(box.x + Math.min(box.width, width / 2) / 2, box.y + box.height / 2);
        await page.mouse.wheel(400, 0);
        if (start.wide) await expect.poll(() => firstLeft(page, table)).toBeLessThan(start.cells[0]);
        await settle(page, pending);
        expectAligned(await layout(page, table));

        // The keyboard, from the first row or the first control in it.
        await scrollHome(page, table);
        await expect.poll(() => firstLeft(page, table)).toBe(start.cells[0]);
        await page.evaluate((row) => {
          const rows = [...document.querySelectorAll<HTMLElement>(row)];
          const control = (r: HTMLElement) => (r.tabIndex >= 0 ? r : r.querySelector<HTMLElement>("a, button:enabled, input:enabled"));
          // A table without controls takes the focus itself, as any scroller does.
          const target = rows.map(control).find((c) => c !== null) ?? rows[0].closest<HTMLElement>(".tab-table-card, .dashboard-section");
          target?.focus({ preventScroll: true });
        }, table.row);
        for (let i = 0; i < 8; i++) await page.keyboard.press("ArrowRight");
        if (start.wide) await expect.poll(() => firstLeft(page, table)).toBeLessThan(start.cells[0]);
        await settle(page, pending);
        expectAligned(await layout(page, table));
      });
    }
  });
}
