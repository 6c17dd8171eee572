import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../test/fakeBridge";
import { eventsSocket, fakeEvents, nativeEvent, outputLines } from "../test/fakeEvents";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("listen", () => {
  it("opens the events socket with the token, routes events by name and unsubscribes", async () => {
    window.history.replaceState(null, "", "/index.html?token=a%2Bb");
    fakeEvents();
    const { calls } = fakeBridge({ "plugin:event|listen": () => ({ json: 41 }) });
    const { listen, RUN_LINE_LIMIT } = await import("./bridge");
    const seen: unknown[] = [];
    const stop = await listen<{ runId: number }>("command-output", (e) => seen.push(e.payload));
    expect(eventsSocket().url).toBe(`ws://${window.location.host}/events?token=a%2Bb&lines=${RUN_LINE_LIMIT}`);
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

  it("gives the events of one message one at a time, in order, to every listener", async () => {
    fakeEvents();
    fakeBridge({ "plugin:event|listen": () => ({ json: 1 }) });
    const { listen } = await import("./bridge");
    const seen: unknown[] = [];
    const again: unknown[] = [];
    await listen<{ n: number }>("tick", (e) => seen.push(e.payload.n));
    await listen<{ n: number }>("tick", (e) => again.push(e.payload.n));
    await listen<{ runId: number }>("command-finished", (e) => seen.push(["finished", e.payload.runId]));
    eventsSocket().deliver([
      nativeEvent("tick", { n: 1 }),
      nativeEvent("tick", { n: 2 }),
      nativeEvent("command-finished", { runId: 3, exitCode: 0, status: "success" }),
    ]);
    expect(seen).toEqual([1, 2, ["finished", 3]]);
    expect(again).toEqual([1, 2]);
  });

  it("gives a run's lines, in the one shape they come in, whole to the listeners of lines, and lone events only to the others", async () => {
    fakeEvents();
    fakeBridge({ "plugin:event|listen": () => ({ json: 1 }) });
    const { listen, listenLines } = await import("./bridge");
    const seen: unknown[] = [];
    const events: unknown[] = [];
    await listenLines("command-output", (batch) => seen.push([batch.runId, batch.stream, batch.lines]));
    await listenLines("command-output", (batch) => seen.push(["again", batch.lines]));
    await listen("command-output", (e) => events.push(e.payload));
    await listen<{ runId: number }>("command-finished", (e) => seen.push(["finished", e.payload.runId]));
    eventsSocket().deliver([
      outputLines(3, "stdout", ["[5 lines dropped]"]),
      outputLines(3, "stderr", ["x", "", '"y" \\n']),
      outputLines(3, "stdout", []),
      nativeEvent("command-output", { runId: 3, stream: "stdout", line: "lone" }),
      nativeEvent("command-finished", { runId: 3, exitCode: 0, status: "success" }),
    ]);
    expect(seen).toEqual([
      [3, "stdout", "[5 lines dropped]"],
      ["again", "[5 lines dropped]"],
      [3, "stderr", 'x\n\n"y" \\n'],
      ["again", 'x\n\n"y" \\n'],
      [3, "stdout", ""],
      ["again", ""],
      ["finished", 3],
    ]);
    expect(events).toEqual([{ runId: 3, stream: "stdout", line: "lone" }]);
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
