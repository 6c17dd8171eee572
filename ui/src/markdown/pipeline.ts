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
// Both paths (react-markdown's one pass and the worker's tree) label the
// check boxes of task list items.
export const rehypePlugins = [
  () => (tree: Root) =>
    visit(tree, "element", (node: Element) => {
      if (node.tagName === "li") labelTaskBox(node);
    }),
];
// react-markdown's own setting: raw HTML survives as "raw" nodes, which become text below.
const remarkRehypeOptions = { allowDangerousHtml: true };

export function urlTransform(url: string, key: string): string {
  return sanitizeUrl(url, key === "src");
}

const processor = unified().use(remarkParse).use(remarkPlugins).use(remarkRehype, remarkRehypeOptions).use(rehypePlugins);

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

// A task list item's check box is named by the item's own text, so that it
// is not a nameless control.
function labelTaskBox(item: Element) {
  const box = findTaskBox(item);
  if (box) box.properties.ariaLabel = itemText(item).trim() || "Task";
}

function findTaskBox(node: Element): Element | undefined {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    if (child.tagName === "input" && child.properties.type === "checkbox") return child;
    // GFM puts the box first, or in the item's first paragraph.
    if (child.tagName === "p") return findTaskBox(child);
    return undefined;
  }
  return undefined;
}

function itemText(node: Nodes): string {
  if (node.type === "text") return node.value;
  if (node.type !== "element" && node.type !== "root") return "";
  if (node.type === "element" && (node.tagName === "ul" || node.tagName === "ol")) return "";
  return node.children.map((child) => itemText(child as Nodes)).join("");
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
