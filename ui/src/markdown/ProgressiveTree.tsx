// Draws a finished HTML tree a few pieces per frame, so that a long document
// never holds the page for long. Each piece is a run of sibling nodes
// of about PIECE_NODES nodes; an element too big for one piece is drawn at
// once as an empty shell whose children arrive piece by piece. The finished
// elements are the same as those of one pass over the whole tree.
import { cloneElement, memo, useEffect, useMemo, useState, type ReactElement, type ReactNode } from "react";
import type { Element, ElementContent, Root, RootContent } from "hast";
import { toJsxRuntime, type Components } from "hast-util-to-jsx-runtime";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";

const PIECE_NODES = 1000;
// The HTML converter drops white space between the parts of a table; so do the shells.
const TABLE_ELEMENTS = new Set(["table", "tbody", "thead", "tfoot", "tr"]);

type Node = RootContent | ElementContent;
type Piece = { kind: "nodes"; nodes: Node[]; order: number } | { kind: "shell"; node: Element; pieces: Piece[] };

function nodeCount(node: Node): number {
  if (node.type !== "element") return 1;
  let count = 1;
  for (const child of node.children) count += nodeCount(child);
  return count;
}

function splitIntoPieces(nodes: Node[], components: Components, next: { order: number }): Piece[] {
  const pieces: Piece[] = [];
  let run: Node[] = [];
  let runSize = 0;
  const endRun = () => {
    if (run.length > 0) pieces.push({ kind: "nodes", nodes: run, order: next.order++ });
    run = [];
    runSize = 0;
  };
  for (const node of nodes) {
    const size = nodeCount(node);
    // Elements drawn by a component of ours get their children whole.
    if (size > PIECE_NODES && node.type === "element" && node.children.length > 1 && !(node.tagName in components)) {
      endRun();
      const children = TABLE_ELEMENTS.has(node.tagName)
        ? node.children.filter((c) => !(c.type === "text" && /^[ \t\n\f\r]*$/.test(c.value)))
        : node.children;
      pieces.push({ kind: "shell", node, pieces: splitIntoPieces(children, components, next) });
      continue;
    }
    if (runSize + size > PIECE_NODES) endRun();
    run.push(node);
    runSize += size;
  }
  endRun();
  return pieces;
}

function toElements(tree: Root | Element, components: Components): ReactElement {
  return toJsxRuntime(tree, { Fragment, components, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true, passNode: true }) as ReactElement;
}

const NodesPiece = memo(function NodesPiece({ nodes, shown, components }: { nodes: Node[]; shown: boolean; components: Components }) {
  return shown ? toElements({ type: "root", children: nodes as RootContent[] }, components) : null;
});

function ShellPiece({ node, pieces, shownUpTo, components }: { node: Element; pieces: Piece[]; shownUpTo: number; components: Components }) {
  const empty = useMemo(() => toElements({ ...node, children: [] }, components), [node, components]);
  return cloneElement(empty, undefined, drawPieces(pieces, shownUpTo, components));
}

function drawPieces(pieces: Piece[], shownUpTo: number, components: Components): ReactNode[] {
  return pieces.map((piece, i) =>
    piece.kind === "nodes" ? (
      <NodesPiece key={i} nodes={piece.nodes} shown={piece.order < shownUpTo} components={components} />
    ) : (
      <ShellPiece key={i} node={piece.node} pieces={piece.pieces} shownUpTo={shownUpTo} components={components} />
    ),
  );
}

// Pieces drawn in one frame: more while frames stay short, fewer when they
// grow long. The time between two frames holds the layout of the pieces too.
const FRAME_BUDGET_MS = 50;
const MAX_STEP = 8;

/** Draws `tree`, a few more pieces each frame; a new tree starts again from its first pieces. */
export function ProgressiveTree({ tree, components }: { tree: Root; components: Components }) {
  const { pieces, total } = useMemo(() => {
    const next = { order: 0 };
    const split = splitIntoPieces(tree.children, components, next);
    return { pieces: split, total: next.order };
  }, [tree, components]);
  const [progress, setProgress] = useState({ tree, shownUpTo: 1, step: 1, at: 0 });
  const current = progress.tree === tree ? progress : { tree, shownUpTo: 1, step: 1, at: 0 };
  const { shownUpTo, step, at } = current;
  useEffect(() => {
    if (shownUpTo >= total) return undefined;
    const frame = requestAnimationFrame((now) => {
      const interval = at > 0 ? now - at : FRAME_BUDGET_MS;
      const next = interval > FRAME_BUDGET_MS ? Math.max(1, step >> 1) : interval < FRAME_BUDGET_MS / 2 ? Math.min(MAX_STEP, step * 2) : step;
      setProgress({ tree, shownUpTo: shownUpTo + next, step: next, at: now });
    });
    return () => cancelAnimationFrame(frame);
  }, [tree, shownUpTo, total, step, at]);
  return <>{drawPieces(pieces, shownUpTo, components)}</>;
}
