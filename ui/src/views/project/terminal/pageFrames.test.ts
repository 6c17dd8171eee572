import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../../../test/fakeBridge";
import { eventsSocket, fakeEvents, nativeEvent } from "../../../test/fakeEvents";
import { stubFrames } from "../../../test/frames";

let frames: ReturnType<typeof stubFrames>;

beforeEach(() => {
  window.history.replaceState(null, "", "/index.html?token=t");
  frames = stubFrames();
  fakeEvents();
  vi.stubGlobal("devicePixelRatio", 1);
  vi.stubGlobal("innerWidth", 800);
  vi.stubGlobal("innerHeight", 600);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

// Runs animation frames one at a time until the page has answered.
async function framesUntil(answered: () => boolean, limit = 20): Promise<number> {
  for (let n = 0; n < limit; ++n) {
    await vi.waitFor(() => expect(frames.pending() > 0 || answered()).toBe(true));
    if (answered()) return n;
    frames.run();
  }
  throw new Error("no answer");
}

describe("answerPageFrameWaits", () => {
  it("answers once the page has the scale and size asked for and two more frames were begun", async () => {
    const { calls } = fakeBridge({ "plugin:event|listen": () => ({ json: 1 }), page_frame_drawn: () => ({ json: null }) });
    const { answerPageFrameWaits } = await import("./pageFrames");
    await answerPageFrameWaits();
    const answers = () => calls.filter((c) => c.command === "page_frame_drawn");

    eventsSocket().deliver(nativeEvent("page-frame-wanted", { id: 7, scale: 1, width: 800, height: 600 }));
    expect(await framesUntil(() => answers().length > 0)).toBe(2);
    expect(answers().map((c) => c.body)).toEqual([{ id: 7 }]);

    // A new scale: the page waits for it, then for two frames more.
    eventsSocket().deliver(nativeEvent("page-frame-wanted", { id: 8, scale: 2, width: 400, height: 300 }));
    for (let i = 0; i < 3; ++i) {
      await vi.waitFor(() => expect(frames.pending()).toBe(1));
      frames.run();
    }
    await vi.waitFor(() => expect(frames.pending()).toBe(1));
    expect(answers()).toHaveLength(1);
    vi.stubGlobal("devicePixelRatio", 2);
    vi.stubGlobal("innerWidth", 400);
    vi.stubGlobal("innerHeight", 300);
    expect(await framesUntil(() => answers().length > 1)).toBe(3);
    expect(answers().map((c) => c.body)).toEqual([{ id: 7 }, { id: 8 }]);
  });
});
