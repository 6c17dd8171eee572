// Parses long Markdown off the page's thread.
import { markdownTree } from "./pipeline";

export interface TreeRequest {
  id: number;
  text: string;
}

self.onmessage = (event: MessageEvent<TreeRequest>) => {
  const { id, text } = event.data;
  try {
    self.postMessage({ id, tree: markdownTree(text) });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
