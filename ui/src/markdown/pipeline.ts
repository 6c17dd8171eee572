// Markdown text to a finished HTML tree, the way react-markdown builds it:
// the same parser and plugins, raw HTML turned into text, every URL through
// `sanitizeUrl`. Pure, so that it also runs in the worker.
import type { Element, Nodes, Root } from "hast";
import { urlAttributes } from "html-url-attributes";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { visit } from "unist-util-visit";
import { sanitizeUrl } from "./urls";

export const remarkPlugins = [remarkGfm];
// react-markdown's own setting: raw HTML survives as "raw" nodes, which become text below.
const remarkRehypeOptions = { allowDangerousHtml: true };

export function urlTransform(url: string, key: string): string {
  return sanitizeUrl(url, key === "src");
}

const processor = unified().use(remarkParse).use(remarkPlugins).use(remarkRehype, remarkRehypeOptions);

export function markdownTree(text: string): Root {
  const tree = processor.runSync(processor.parse(text)) as Root;
  visit(tree, (node: Nodes, index, parent) => {
    // Positions are not drawn and only make the tree heavier to pass around.
    delete node.position;
    if (node.type === "raw" && parent && typeof index === "number") {
      parent.children[index] = { type: "text", value: node.value };
      return index;
    }
    if (node.type === "element") transformUrls(node);
    return undefined;
  });
  return tree;
}

function transformUrls(node: Element) {
  for (const key of Object.keys(urlAttributes)) {
    if (!Object.hasOwn(node.properties, key)) continue;
    const test = urlAttributes[key];
    if (test === null || test.includes(node.tagName)) {
      node.properties[key] = urlTransform(String(node.properties[key] || ""), key);
    }
  }
}
