import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openOverlay } from "../../../components/overlay";
import { fakeBridge, type RecordedCall } from "../../../test/fakeBridge";
import { boxAt, stubFrames, stubResizeObserver } from "../../../test/frames";
import { attachTerminalBox, placementFor } from "./terminalBox";

const viewport = { width: 1000, height: 800 };
const rect = (left: number, top: number, width: number, height: number) => ({ left, top, width, height, right: left + width, bottom: top + height });

describe("placementFor", () => {
  it.each([
    ["fully inside", rect(10, 20, 300, 200), { x: 10, y: 20, width: 300, height: 200 }],
    ["half above the top keeps the full rectangle", rect(0, -100, 300, 200), { x: 0, y: -100, width: 300, height: 200 }],
    ["squeezed to no height", rect(5, 6, 300, 0), { x: 5, y: 6, width: 300, height: 1 }],
    ["squeezed to nothing", rect(5, 6, 0, 0), { x: 5, y: 6, width: 1, height: 1 }],
    ["one pixel left inside at the bottom", rect(0, 799, 300, 200), { x: 0, y: 799, width: 300, height: 200 }],
  ])("shows a box %s", (_, r, shown) => {
    expect(placementFor(r, viewport, false)).toEqual({ kind: "show", rect: shown });
  });

  it.each([
    ["whose bottom reached the top", rect(0, -200, 300, 200)],
    ["whose top is at the viewport's height", rect(0, 800, 300, 200)],
    ["whose right edge is at the left", rect(-300, 0, 300, 200)],
    ["whose left is at the viewport's width", rect(1000, 0, 300, 200)],
  ])("hides a box %s", (_, r) => {
    expect(placementFor(r, viewport, false)).toEqual({ kind: "hide" });
  });

  it("hides an on-screen box while an overlay is open", () => {
    expect(placementFor(rect(10, 20, 300, 200), viewport, true)).toEqual({ kind: "hide" });
  });
});

type Answer = { status?: number; json?: unknown };

describe("attachTerminalBox", () => {
  let frames: ReturnType<typeof stubFrames>;
  let observers: ReturnType<typeof stubResizeObserver>;
  let element: HTMLDivElement;

  beforeEach(() => {
    window.history.replaceState(null, "", "/index.html?token=t");
    frames = stubFrames();
    observers = stubResizeObserver();
    element = document.createElement("div");
    document.body.appendChild(element);
    boxAt(element, { left: 10, top: 20, width: 300, height: 200 });
  });
  afterEach(() => {
    element.remove();
    vi.unstubAllGlobals();
  });

  const terminalCalls = (calls: RecordedCall[]) => calls.filter((c) => c.command.endsWith("_embedded_terminal")).map((c) => [c.command, c.body]);
  const show = (x: number, y: number, width: number, height: number) => [
    "show_embedded_terminal",
    { projectId: 4, workingDirectory: "/p", x, y, width, height },
  ];
  const hide = ["hide_embedded_terminal", { projectId: 4 }];

  function attach(results: Array<string | null> = []) {
    const detach = attachTerminalBox({ box: () => element, projectId: 4, workingDirectory: "/p", onShowResult: (e) => results.push(e) });
    return detach;
  }

  it("places once on attaching, and a burst of events within a frame becomes one placement at the last rectangle", () => {
    const { calls } = fakeBridge();
    const detach = attach();
    expect(frames.pending()).toBe(1);
    frames.run();
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200)]);

    // An inner area's scroll does not bubble; it still counts.
    const inner = document.createElement("div");
    element.appendChild(inner);
    inner.dispatchEvent(new Event("scroll"));
    expect(frames.pending()).toBe(1);
    window.dispatchEvent(new Event("resize"));
    observers.resize(element);
    boxAt(element, { left: 10, top: -50, width: 320, height: 200 });
    window.dispatchEvent(new Event("scroll"));
    expect(frames.pending()).toBe(1);
    frames.run();
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200), show(10, -50, 320, 200)]);
    detach();
  });

  it("follows the box when content above it moves it, and asks for no frame while nothing changes", async () => {
    const { calls } = fakeBridge();
    const detach = attach();
    frames.run();
    // The box stayed where it was placed: no frame is asked for after the one that checked it.
    frames.run();
    expect(frames.pending()).toBe(0);
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200)]);

    // A banner above pushes the page down: no resize, scroll or size change of the box.
    const banner = document.createElement("div");
    document.body.insertBefore(banner, element);
    boxAt(element, { left: 10, top: 75, width: 300, height: 200 });
    await vi.waitFor(() => expect(frames.pending()).toBe(1));
    frames.run();
    frames.run();
    expect(frames.pending()).toBe(0);
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200), show(10, 75, 300, 200)]);

    // A transition carries it out of the viewport: followed frame by frame while it runs, hidden once.
    let running = true;
    Object.defineProperty(document, "getAnimations", { configurable: true, value: () => (running ? [{ playState: "running" }] : []) });
    window.dispatchEvent(new Event("transitionrun"));
    boxAt(element, { left: 10, top: 500, width: 300, height: 200 });
    frames.run();
    frames.run();
    boxAt(element, { left: 10, top: 900, width: 300, height: 200 });
    frames.run();
    running = false;
    frames.run();
    frames.run();
    expect(frames.pending()).toBe(0);
    expect(terminalCalls(calls).slice(2)).toEqual([show(10, 500, 300, 200), hide]);
    Reflect.deleteProperty(document, "getAnimations");
    banner.remove();
    detach();
  });

  it("hides at once when an overlay opens, fetching the terminal's last frame for the box, and shows again at the current rectangle when the last one closes", async () => {
    const { calls } = fakeBridge({ embedded_terminal_frame: () => ({ json: "data:image/png;base64,AA==" }) });
    const detach = attach();
    frames.run();
    const first = openOverlay();
    // Before the page paints the overlay: the view lets the page have the pointer from now on.
    expect(terminalCalls(calls).slice(1)).toEqual([hide]);
    const second = openOverlay();
    expect(terminalCalls(calls).slice(1)).toEqual([hide, hide]);
    await vi.waitFor(() => expect(calls.map((c) => c.command)).toContain("embedded_terminal_frame"));
    first();
    frames.run();
    expect(terminalCalls(calls).slice(3)).toEqual([hide]);
    boxAt(element, { left: 0, top: 0, width: 500, height: 450 });
    second();
    frames.run();
    expect(terminalCalls(calls).slice(4)).toEqual([show(0, 0, 500, 450)]);
    detach();
  });

  it("places the view again when the window is shown again after a close hid it", () => {
    const { calls } = fakeBridge();
    const detach = attach();
    frames.run();
    document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
    frames.run();
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200), show(10, 20, 300, 200)]);
    detach();
  });

  it("hides the box scrolled off screen", () => {
    const { calls } = fakeBridge();
    const detach = attach();
    frames.run();
    boxAt(element, { left: 10, top: -200, width: 300, height: 200 });
    window.dispatchEvent(new Event("scroll"));
    frames.run();
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200), hide]);
    detach();
  });

  it("detaching hides the view, cancels the pending frame and stops listening", () => {
    const { calls } = fakeBridge();
    const detach = attach();
    frames.run();
    window.dispatchEvent(new Event("resize"));
    detach();
    expect(frames.pending()).toBe(0);
    expect(observers.connected()).toBe(0);
    expect(terminalCalls(calls)).toEqual([show(10, 20, 300, 200), hide]);
    window.dispatchEvent(new Event("resize"));
    window.dispatchEvent(new Event("scroll"));
    openOverlay()();
    expect(frames.pending()).toBe(0);
  });

  it("does nothing while the box is not in the page", () => {
    const { calls } = fakeBridge();
    const detach = attachTerminalBox({ box: () => null, projectId: 4, workingDirectory: "/p", onShowResult: () => undefined });
    frames.run();
    expect(terminalCalls(calls)).toEqual([]);
    detach();
  });

  it("reports a failed show's text, clears it on the next success, and leaves it alone on hides", async () => {
    let fail = true;
    fakeBridge({
      show_embedded_terminal: () => (fail ? { status: 400, json: "Halvane could not create the embedded terminal." } : { json: null }),
      hide_embedded_terminal: () => ({ status: 400, json: "no window" }),
    });
    const results: Array<string | null> = [];
    const detach = attach(results);
    frames.run();
    await vi.waitFor(() => expect(results).toEqual(["Halvane could not create the embedded terminal."]));
    const release = openOverlay();
    frames.run();
    release();
    fail = false;
    frames.run();
    await vi.waitFor(() => expect(results).toEqual(["Halvane could not create the embedded terminal.", null]));
    detach();
  });

  it("takes the outcome of the latest show when answers arrive out of order, and none after detaching", async () => {
    const answers: Array<(a: Answer) => void> = [];
    fakeBridge({ show_embedded_terminal: () => new Promise<Answer>((resolve) => answers.push(resolve)) });
    const results: Array<string | null> = [];
    const detach = attach(results);
    frames.run();
    window.dispatchEvent(new Event("resize"));
    frames.run();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]({ json: null });
    await vi.waitFor(() => expect(results).toEqual([null]));
    // Answers settle in the order they come; the fresh one proves the late one was seen.
    answers[0]({ status: 400, json: "late" });
    window.dispatchEvent(new Event("resize"));
    frames.run();
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    answers[2]({ status: 400, json: "fresh" });
    await vi.waitFor(() => expect(results).toEqual([null, "fresh"]));

    window.dispatchEvent(new Event("resize"));
    frames.run();
    await vi.waitFor(() => expect(answers).toHaveLength(4));
    detach();
    const next: Array<string | null> = [];
    const detachNext = attach(next);
    frames.run();
    await vi.waitFor(() => expect(answers).toHaveLength(5));
    answers[3]({ status: 400, json: "after detaching" });
    answers[4]({ json: null });
    await vi.waitFor(() => expect(next).toEqual([null]));
    expect(results).toEqual([null, "fresh"]);
    detachNext();
  });
});
