import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { i18n, initI18n } from "../i18n";
import { fakeBridge } from "../test/fakeBridge";
import { eventsSocket, fakeEvents, nativeEvent, outputLines } from "../test/fakeEvents";
import { RunLogDrawer, visibleText } from "./RunLogDrawer";
import { closeDrawer, flushOutput, initRunStore, openDrawer, resetRunStoreForTests, useRunStore, type RunLine, type RunRecord } from "./runStore";

function run(runId: number, status: string, startedAt: number, lines: RunLine[] = []): [number, RunRecord] {
  return [runId, { runId, projectId: runId, projectName: `proj${runId}`, command: `cmd ${runId}`, status, exitCode: null, lines, startedAt }];
}

// The store subscribed as at page start, no run live; its events come through the fake socket.
async function listening() {
  fakeEvents();
  const bridge = fakeBridge({ "plugin:event|listen": () => ({ json: 1 }), get_running_processes: () => ({ json: [] }) });
  await initRunStore();
  return bridge;
}

/** A line of a run's standard output, as the socket brings it, taken by the store at once. */
function print(runId: number, line: string) {
  eventsSocket().deliver(outputLines(runId, "stdout", [line]));
  flushOutput();
}

const finished = (runId: number, exitCode: number | null, status: string) => nativeEvent("command-finished", { runId, exitCode, status });

function mount() {
  return render(
    <I18nextProvider i18n={i18n}>
      <RunLogDrawer />
    </I18nextProvider>,
  );
}

beforeEach(() => {
  initI18n("en");
  resetRunStoreForTests();
});
afterEach(() => vi.unstubAllGlobals());

describe("RunLogDrawer", () => {
  it("draws nothing without runs", () => {
    mount();
    expect(document.body.textContent).toBe("");
  });

  it("closed with two running runs: the pill with the dot and 2, opening on the newest run", async () => {
    useRunStore.setState({ runs: new Map([run(1, "running", 10), run(2, "running", 20), run(3, "success", 5)]) });
    mount();
    const pill = screen.getByTitle("Show run logs");
    expect(pill.querySelector(".run-pulse")).not.toBeNull();
    expect(pill.textContent).toBe("Logs2");
    fireEvent.click(pill);
    expect(useRunStore.getState()).toMatchObject({ drawerOpen: true, activeRunId: 2 });
    await waitFor(() => expect(document.querySelector(".run-log-project")?.textContent).toBe("proj2"));
    const options = [...document.querySelectorAll("option")].map((o) => o.textContent);
    expect(options).toEqual(["#2 proj2 (Running)", "#1 proj1 (Running)", "#3 proj3 (Success)"]);
  });

  it("offers Stop only while the shown run runs, and follows its finish", async () => {
    const { calls } = await listening();
    useRunStore.setState({ runs: new Map([run(4, "running", 1, [{ stream: "system", line: "$ cmd 4" }])]), drawerOpen: true, activeRunId: 4 });
    mount();
    expect(document.querySelector("select")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(calls.find((c) => c.command === "stop_process")?.body).toEqual({ runId: 4 }));
    eventsSocket().deliver(finished(4, null, "stopped"));
    await waitFor(() => expect(document.querySelector(".run-status")?.textContent).toBe("Stopped"));
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    expect([...document.querySelectorAll(".run-log-body .run-line")].at(-1)!.textContent).toBe("--- finished (stopped) ---");
  });

  it("shows a run's last lines and its end at once when it ends, without waiting for the next redraw", async () => {
    await listening();
    useRunStore.setState({ runs: new Map([run(7, "running", 1, [{ stream: "system", line: "$ cmd 7" }])]), drawerOpen: true, activeRunId: 7 });
    mount();
    vi.useFakeTimers();
    try {
      eventsSocket().deliver([outputLines(7, "stdout", ["last output"]), finished(7, 0, "success")]);
      // No timer has run: the end drew the drawer itself.
      const shown = [...document.querySelectorAll(".run-log-body .run-line")].map((l) => l.textContent);
      expect(shown.slice(-2)).toEqual(["last output", "--- finished (success, exit 0) ---"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("opens, switches and closes at once, without waiting for the next redraw", () => {
    useRunStore.setState({ runs: new Map([run(1, "running", 1), run(2, "running", 2)]) });
    mount();
    vi.useFakeTimers();
    try {
      act(() => openDrawer(2));
      expect(document.querySelector(".run-log-project")?.textContent).toBe("proj2");
      act(() => openDrawer(1));
      expect(document.querySelector(".run-log-project")?.textContent).toBe("proj1");
      act(() => closeDrawer());
      expect(screen.getByTitle("Show run logs").textContent).toBe("Logs2");
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [0, 100],
    [40, 100],
    [300, 600],
    [5000, 1000],
  ])("after a redraw that took %i ms to show, lines that keep coming are drawn %i ms later", async (cost, wait) => {
    await listening();
    useRunStore.setState({ runs: new Map([run(7, "running", 1, [{ stream: "system", line: "$ cmd 7" }])]), drawerOpen: true, activeRunId: 7 });
    mount();
    vi.useFakeTimers();
    // A frame is a task away; the clock moves only where the test says.
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const last = () => [...document.querySelectorAll(".run-log-body .run-line")].at(-1)!.textContent;
    try {
      print(7, "first");
      act(() => vi.advanceTimersByTime(100));
      expect(last()).toBe("first");
      // The line comes while the redraw is being shown; the frame is done `cost` ms after it began.
      print(7, "second");
      clock = cost;
      act(() => vi.advanceTimersToNextTimer());
      act(() => vi.advanceTimersToNextTimer());
      act(() => vi.advanceTimersByTime(wait - 1));
      expect(last()).toBe("first");
      act(() => vi.advanceTimersByTime(1));
      expect(last()).toBe("second");
    } finally {
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });

  it("colours lines by stream and shows markup and escapes as text", async () => {
    useRunStore.setState({
      runs: new Map([
        run(5, "running", 1, [
          { stream: "system", line: "$ npm run dev" },
          { stream: "stdout", line: "\u001b[31mred\u001b[0m <b>bold</b>" },
          { stream: "stderr", line: "warn\r" },
        ]),
      ]),
      drawerOpen: true,
      activeRunId: 5,
    });
    mount();
    const lines = [...document.querySelectorAll(".run-line")];
    expect(lines.map((l) => l.className)).toEqual(["run-line run-line-system", "run-line run-line-stdout", "run-line run-line-stderr"]);
    expect(lines[1].textContent).toBe("␛[31mred␛[0m <b>bold</b>");
    expect(lines[1].querySelector("b")).toBeNull();
    expect(lines[2].textContent).toBe("warn␍");
  });

  it("shows the page's own lines in the interface language", async () => {
    const text = { key: "runLogs.browserNotOpened", values: { url: "http://localhost:8123" } };
    useRunStore.setState({
      runs: new Map([run(6, "failed", 1, [{ stream: "system", line: "(English)", text }])]),
      drawerOpen: true,
      activeRunId: 6,
    });
    mount();
    const line = () => document.querySelector(".run-line-system")?.textContent;
    expect(line()).toBe("Browser not opened: the run ended before its dev server answered at http://localhost:8123.");
    await act(() => i18n.changeLanguage("ja"));
    expect(line()).toBe("ブラウザは開きませんでした: http://localhost:8123 で開発サーバーが応答する前に実行が終了しました。");
    await act(() => i18n.changeLanguage("en"));
  });

  it("keeps the active run across closing and reopening from the pill", async () => {
    useRunStore.setState({ runs: new Map([run(1, "success", 1), run(2, "success", 2)]), drawerOpen: true, activeRunId: 1 });
    mount();
    act(() => closeDrawer());
    await waitFor(() => expect(screen.getByTitle("Show run logs").textContent).toBe("Logs"));
    fireEvent.click(screen.getByTitle("Show run logs"));
    await waitFor(() => expect(document.querySelector(".run-log-project")?.textContent).toBe("proj1"));
    act(() => openDrawer(2));
    await waitFor(() => expect(document.querySelector(".run-log-project")?.textContent).toBe("proj2"));
  });

  it.each([
    ["\u0000\u0007\t\u007f", "␀␇\t␡"],
    ["plain ü", "plain ü"],
  ])("visible text of %j is %j", (line, shown) => {
    expect(visibleText(line)).toBe(shown);
  });
});

describe("drawing a streaming run", () => {
  it("keeps the blocks of lines that stay while the window of 2,000 slides", async () => {
    await listening();
    const lines: RunLine[] = Array.from({ length: 2000 }, (_, i) => ({ stream: "stdout", line: String(i + 1) }));
    useRunStore.setState({ runs: new Map([run(6, "running", 1, lines)]), drawerOpen: true, activeRunId: 6 });
    mount();
    const block = () => [...document.querySelectorAll(".run-line")].find((l) => l.textContent === "1000")!;
    const before = block();
    for (let i = 2001; i <= 2100; i++) print(6, String(i));
    await waitFor(() => expect([...document.querySelectorAll(".run-line")].at(-1)!.textContent).toBe("2100"));
    const shown = [...document.querySelectorAll(".run-line")].map((l) => l.textContent);
    expect(shown).toHaveLength(2000);
    expect(shown[0]).toBe("101");
    expect(block()).toBe(before);
  });
});
