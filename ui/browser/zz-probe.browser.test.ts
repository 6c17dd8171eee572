import { it } from "vitest";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageClientScript, startChromium, startDovrin } from "./harness";

it("probe", async () => {
  const [d, b] = await Promise.all([startDovrin(), startChromium()]);
  const page = await b.context.newPage();
  await page.addInitScript(() => {
    const tasks: any[] = [];
    (window as any).longTasks = tasks;
    new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push({ start: e.startTime, duration: e.duration }); }).observe({ type: "longtask", buffered: true });
  });
  await page.goto(`${d.mainUrl}#/dashboard`);
  await page.waitForSelector(".sidebar");
  await page.addScriptTag({ content: await pageClientScript() });
  const dir = mkdtempSync(join(tmpdir(), "probe-"));
  writeFileSync(join(dir, "package.json"), "{}");
  await page.evaluate(async (dir) => {
    const c = (window as any).dovrinClient;
    const a = await c.api.analyzeProject(dir);
    a.name = "flood"; a.suggestedCommands = [{ name: "Dev", command: "while [ ! -e go ]; do sleep 0.02; done; seq 1 100000", commandType: "dev" }];
    const p = await c.api.registerAnalyzedProject(a);
    await c.api.startWorkSession(p.id);
    await c.api.setSetting("openEditorOnResume", "false");
  }, dir);
  await page.reload();
  await page.locator(".dashboard-card button", { hasText: "Resume" }).click();
  await page.locator(".run-status", { hasText: "Running" }).waitFor();
  const cdp = await page.context().newCDPSession(page);
  const events: any[] = [];
  cdp.on("Tracing.dataCollected", (e: any) => events.push(...e.value));
  const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline,v8", transferMode: "ReportEvents" });
  writeFileSync(join(dir, "go"), "");
  for (let i = 0; i < 120; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    const last = await page.locator(".run-log-body .run-line-stdout").last().textContent();
    if (last === "100000") break;
  }
  await cdp.send("Tracing.end");
  await done;
  const tasks = events.filter((e) => e.name === "RunTask" && e.dur > 150000).sort((x, y) => y.dur - x.dur).slice(0, 4);
  for (const task of tasks) {
    const inside = events.filter((e) => e.tid === task.tid && e.ts >= task.ts && e.ts + (e.dur ?? 0) <= task.ts + task.dur && e.dur > 5000 && e.name !== "RunTask");
    const agg = new Map<string, number>();
    for (const e of inside) agg.set(e.name, (agg.get(e.name) ?? 0) + e.dur);
    console.log("task", Math.round(task.dur / 1000), [...agg.entries()].sort((a, b) => b[1] - a[1]).slice(0, 10).map(([k, v]) => `${k}=${Math.round(v / 1000)}`).join(" "));
  }
  await b.close(); await d.stop();
}, 200000);
