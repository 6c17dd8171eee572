// Test stand-ins for animation frames and resize observers, run by hand.
import { vi } from "vitest";

export function stubFrames() {
  const pending = new Map<number, FrameRequestCallback>();
  let nextId = 1;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    const id = nextId++;
    pending.set(id, callback);
    return id;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => pending.delete(id));
  return {
    pending: () => pending.size,
    /** Runs the frame callbacks requested so far. */
    run() {
      const callbacks = [...pending.values()];
      pending.clear();
      for (const callback of callbacks) callback(0);
    },
  };
}

export function stubResizeObserver() {
  const observers: Array<{ callback: () => void; targets: Element[]; connected: boolean }> = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      private entry: { callback: () => void; targets: Element[]; connected: boolean };
      constructor(callback: () => void) {
        this.entry = { callback, targets: [], connected: true };
        observers.push(this.entry);
      }
      observe(target: Element) {
        this.entry.targets.push(target);
      }
      unobserve() {}
      disconnect() {
        this.entry.connected = false;
      }
    },
  );
  return {
    /** Reports a size change of `target` to every connected observer watching it. */
    resize(target: Element) {
      for (const o of observers) if (o.connected && o.targets.includes(target)) o.callback();
    },
    connected: () => observers.filter((o) => o.connected).length,
  };
}

export function boxAt(element: HTMLElement, rect: { left: number; top: number; width: number; height: number }) {
  element.getBoundingClientRect = () => ({
    ...rect,
    x: rect.left,
    y: rect.top,
    right: rect.left + rect.width,
    bottom: rect.top + rect.height,
    toJSON: () => rect,
  });
}
