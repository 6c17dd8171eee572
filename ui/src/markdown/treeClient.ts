// One worker for every long Markdown text on the page; where workers are
// missing (or fail to start) the tree is built here instead.
import type { Root } from "hast";
import { markdownTree } from "./pipeline";

type Pending = { resolve: (tree: Root) => void; reject: (error: Error) => void };

let worker: Worker | null | undefined;
const pending = new Map<number, Pending>();
let nextId = 1;

function startWorker(): Worker | null {
  if (typeof Worker === "undefined") return null;
  try {
    const started = new Worker(new URL("./markdownWorker.ts", import.meta.url), { type: "module" });
    started.onmessage = (event: MessageEvent<{ id: number; tree?: Root; error?: string }>) => {
      const waiting = pending.get(event.data.id);
      pending.delete(event.data.id);
      if (!waiting) return;
      if (event.data.tree) waiting.resolve(event.data.tree);
      else waiting.reject(new Error(event.data.error ?? "markdown worker failed"));
    };
    started.onerror = () => {
      // A worker that cannot run: build what is waiting, and later trees, here.
      worker = null;
      const texts = [...pending.entries()];
      pending.clear();
      for (const [, waiting] of texts) waiting.reject(new Error("markdown worker failed"));
    };
    return started;
  } catch {
    return null;
  }
}

/** The finished tree of `text`, built off the page's thread where it can be. */
export function requestTree(text: string): Promise<Root> {
  if (worker === undefined) worker = startWorker();
  const running = worker;
  if (!running) return Promise.resolve().then(() => markdownTree(text));
  return new Promise<Root>((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    running.postMessage({ id, text });
  }).catch(() => markdownTree(text));
}
