// A stand-in for the native side's events socket in unit tests: the page's
// bridge opens it as it opens the real one (`fakeEvents()` puts it in place
// of WebSocket), and a test sends it messages in the shapes the native side
// writes, which reach the listeners through the bridge's own message handler.
import { act } from "@testing-library/react";
import { vi } from "vitest";

export class FakeEventsSocket extends EventTarget {
  static last: FakeEventsSocket | null = null;
  constructor(readonly url: string) {
    super();
    FakeEventsSocket.last = this;
    queueMicrotask(() => this.dispatchEvent(new Event("open")));
  }
  /** One text message: an element, or several as an array. */
  deliver(message: unknown) {
    act(() => {
      this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(message) }));
    });
  }
  close() {
    this.dispatchEvent(new Event("close"));
  }
}

/**
 * Puts the fake socket in place of WebSocket. The page opens one when it
 * first listens and keeps it, so the tests of a file share it as a page's
 * views do.
 */
export function fakeEvents() {
  vi.stubGlobal("WebSocket", FakeEventsSocket);
}

/** The socket the page opened last. */
export function eventsSocket(): FakeEventsSocket {
  if (!FakeEventsSocket.last) throw new Error("the page has not opened the events socket");
  return FakeEventsSocket.last;
}

/** One event: {"event","payload"}. */
export const nativeEvent = (event: string, payload: unknown) => ({ event, payload });

/** A run's output lines as one element: {"event":"command-output","runId","stream","lines"}. */
export const outputLines = (runId: unknown, stream: unknown, lines: readonly string[]) => ({
  event: "command-output",
  runId,
  stream,
  lines: lines.join("\n"),
});
