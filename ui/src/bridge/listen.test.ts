import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../test/fakeBridge";
import { eventsSocket, fakeEvents, nativeEvent } from "../test/fakeEvents";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("listen", () => {
  it("opens the events socket with the token, routes events by name and unsubscribes", async () => {
    window.history.replaceState(null, "", "/index.html?token=a%2Bb");
    fakeEvents();
    const { calls } = fakeBridge({ "plugin:event|listen": () => ({ json: 41 }) });
    const { listen } = await import("./bridge");
    const seen: unknown[] = [];
    const stop = await listen<{ runId: number }>("command-output", (e) => seen.push(e.payload));
    expect(eventsSocket().url).toBe(`ws://${window.location.host}/events?token=a%2Bb`);
    expect(calls[0].body).toMatchObject({ event: "command-output" });

    eventsSocket().deliver(nativeEvent("command-output", { runId: 1 }));
    eventsSocket().deliver(nativeEvent("command-finished", { runId: 1 }));
    expect(seen).toEqual([{ runId: 1 }]);

    stop();
    eventsSocket().deliver(nativeEvent("command-output", { runId: 2 }));
    expect(seen).toEqual([{ runId: 1 }]);
    await vi.waitFor(() => expect(calls.at(-1)?.command).toBe("plugin:event|unlisten"));
    expect(calls.at(-1)?.body).toEqual({ event: "command-output", eventId: 41 });
  });

  it("splits a batch into one event per entry, in order, for every listener", async () => {
    fakeEvents();
    fakeBridge({ "plugin:event|listen": () => ({ json: 1 }) });
    const { listen } = await import("./bridge");
    const lines: unknown[] = [];
    const again: unknown[] = [];
    const ends: unknown[] = [];
    await listen<{ line: string }>("command-output", (e) => lines.push(e.payload.line));
    await listen<{ line: string }>("command-output", (e) => again.push(e.payload.line));
    await listen<{ runId: number }>("command-finished", (e) => ends.push([lines.length, e.payload.runId]));
    eventsSocket().deliver([
      { event: "command-output", payload: { runId: 3, stream: "stdout", line: "a" } },
      { event: "command-output", payload: { runId: 3, stream: "stdout", line: "b" } },
      { event: "command-finished", payload: { runId: 3, exitCode: 0, status: "success" } },
    ]);
    expect(lines).toEqual(["a", "b"]);
    expect(again).toEqual(["a", "b"]);
    expect(ends).toEqual([[2, 3]]);
  });

  it("gives a run's joined output lines to listeners as one event per line", async () => {
    fakeEvents();
    fakeBridge({ "plugin:event|listen": () => ({ json: 1 }) });
    const { listen } = await import("./bridge");
    const seen: unknown[] = [];
    await listen("command-output", (e) => seen.push(e.payload));
    await listen<{ runId: number }>("command-finished", (e) => seen.push(e.payload.runId));
    eventsSocket().deliver([
      { event: "command-output", payload: { runId: 3, stream: "stdout", line: "[5 lines dropped]" } },
      { event: "command-output", runId: 3, stream: "stderr", lines: 'x\n\n"y" \\n' },
      { event: "command-output", runId: 3, stream: "stdout", lines: "" },
      { event: "command-finished", payload: { runId: 3, exitCode: 0, status: "success" } },
    ]);
    const output = (stream: string, line: string) => ({ runId: 3, stream, line });
    expect(seen).toEqual([
      output("stdout", "[5 lines dropped]"),
      output("stderr", "x"),
      output("stderr", ""),
      output("stderr", '"y" \\n'),
      output("stdout", ""),
      3,
    ]);
  });

  it("gives a batch whole to a listener that takes batches, lone events to its handler, and still one event per line to the others", async () => {
    fakeEvents();
    fakeBridge({ "plugin:event|listen": () => ({ json: 1 }) });
    const { listen } = await import("./bridge");
    const seen: unknown[] = [];
    const perLine: unknown[] = [];
    await listen(
      "command-output",
      (e) => seen.push(["event", e.payload]),
      (batch) => seen.push(["batch", batch.runId, batch.stream, batch.lines]),
    );
    await listen<{ line: string }>("command-output", (e) => perLine.push(e.payload.line));
    await listen<{ runId: number }>("command-finished", (e) => seen.push(["finished", e.payload.runId]));
    eventsSocket().deliver([
      { event: "command-output", payload: { runId: 3, stream: "stdout", line: "[5 lines dropped]" } },
      { event: "command-output", runId: 3, stream: "stderr", lines: "x\ny" },
      { event: "command-finished", payload: { runId: 3, exitCode: 0, status: "success" } },
    ]);
    expect(seen).toEqual([
      ["event", { runId: 3, stream: "stdout", line: "[5 lines dropped]" }],
      ["batch", 3, "stderr", "x\ny"],
      ["finished", 3],
    ]);
    expect(perLine).toEqual(["[5 lines dropped]", "x", "y"]);
  });

  it("rejects when the registration fails, and delivers nothing to that handler", async () => {
    fakeEvents();
    fakeBridge({ "plugin:event|listen": () => ({ status: 403, json: "forbidden" }) });
    const { listen } = await import("./bridge");
    const handler = vi.fn();
    await expect(listen("app-action", handler)).rejects.toThrow("forbidden");
    eventsSocket().deliver(nativeEvent("app-action", {}));
    expect(handler).not.toHaveBeenCalled();
  });
});
