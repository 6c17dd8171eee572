// The project folder as a tree whose folders are listed only while open.
import { memo, useState, type RefObject } from "react";
import { useQuery } from "@tanstack/react-query";
import { api, keys } from "../../../bridge/commands";
import type { FileTreeEntry } from "../../../bridge/types";
import { ChevronRightIcon } from "../../../components/icons";
import { Spinner, cx } from "../../../components/primitives";
import { FileKindIcon, FolderClosedIcon, FolderOpenIcon, LinkIcon } from "./fileIcons";
import { fileIconKind } from "./fileKinds";
import { useGrowingCount } from "../useGrowingCount";

export const TREE_FRESH_MS = 30_000;

export interface TreeProps {
  rootPath: string;
  selectedPath: string | null;
  onSelect: (entry: FileTreeEntry) => void;
  onOpen: (entry: FileTreeEntry) => void;
  /** The tree's scrolling element: long folders draw more rows as it nears their end. */
  scroller: RefObject<HTMLElement | null>;
}

// Rows drawn at once of a long folder (24 px each); more follow on scrolling.
const ROW_BATCH = 100;

export const treeQuery = (rootPath: string, relativePath: string) => ({
  queryKey: keys.fileTree(rootPath, relativePath),
  queryFn: () => api.listDirectory(rootPath, relativePath),
  staleTime: TREE_FRESH_MS,
});

export function TreeRows({ entries, depth, ...props }: TreeProps & { entries: readonly FileTreeEntry[]; depth: number }) {
  const drawn = useGrowingCount(entries.length, { batch: ROW_BATCH, scroller: props.scroller });
  return (
    <>
      {entries.slice(0, drawn.count).map((entry) => (
        <TreeRow key={entry.relativePath} entry={entry} depth={depth} {...props} />
      ))}
      {drawn.count < entries.length && <div ref={drawn.endRef} className="tree-more" style={{ height: 24 * (entries.length - drawn.count) }} />}
    </>
  );
}

type RowProps = TreeProps & { entry: FileTreeEntry; depth: number };

/** A file row changes only when it gains or loses the selection; a folder passes it on to its children. */
function sameRow(a: RowProps, b: RowProps): boolean {
  if (
    a.entry !== b.entry ||
    a.depth !== b.depth ||
    a.rootPath !== b.rootPath ||
    a.onSelect !== b.onSelect ||
    a.onOpen !== b.onOpen ||
    a.scroller !== b.scroller
  )
    return false;
  if (a.selectedPath === b.selectedPath) return true;
  if (a.entry.isDirectory) return false;
  return a.selectedPath !== a.entry.relativePath && b.selectedPath !== b.entry.relativePath;
}

// Memoised, so selecting a file in a long folder redraws two rows, not all of them.
const TreeRow = memo(function TreeRow({ entry, depth, ...props }: RowProps) {
  // Held by the row, so collapsing a folder forgets the rows inside it.
  const [expanded, setExpanded] = useState(false);
  const selected = props.selectedPath === entry.relativePath;
  const click = () => {
    props.onSelect(entry);
    if (entry.isDirectory) setExpanded((e) => !e);
  };
  return (
    <>
      <button
        type="button"
        className={cx("tree-row", selected && "tree-row-selected")}
        style={{ paddingLeft: 8 + 16 * depth }}
        title={entry.isDirectory ? entry.relativePath : `${entry.relativePath} - double-click to open`}
        data-path={entry.relativePath}
        aria-expanded={entry.isDirectory ? expanded : undefined}
        onClick={click}
        onDoubleClick={() => {
          if (!entry.isDirectory) props.onOpen(entry);
        }}>
        {entry.isDirectory ? (
          <>
            <ChevronRightIcon size={12} className={cx("tree-chevron", expanded && "tree-chevron-open")} />
            {expanded ? <FolderOpenIcon size={14} className="file-icon-accent" /> : <FolderClosedIcon size={14} className="file-icon-accent" />}
          </>
        ) : (
          <>
            <span className="tree-blank" />
            <FileKindIcon kind={fileIconKind(entry.name)} />
          </>
        )}
        <span className="tree-name">{entry.name}</span>
        {entry.isSymlink && <LinkIcon size={12} className="tree-link file-icon-muted" aria-label="symbolic link" />}
      </button>
      {entry.isDirectory && expanded && <FolderChildren entry={entry} depth={depth + 1} {...props} />}
    </>
  );
}, sameRow);

function FolderChildren({ entry, depth, ...props }: TreeProps & { entry: FileTreeEntry; depth: number }) {
  const children = useQuery(treeQuery(props.rootPath, entry.relativePath));
  const indent = { paddingLeft: 28 + 16 * depth };
  if (children.isPending)
    return (
      <div className="tree-note" style={indent}>
        <Spinner size={12} /> Loading...
      </div>
    );
  if (children.isError)
    return (
      <div className="tree-note tree-note-error" style={indent}>
        Unable to read this folder.
      </div>
    );
  if (children.data.length === 0)
    return (
      <div className="tree-note" style={indent}>
        Empty folder
      </div>
    );
  return <TreeRows entries={children.data} depth={depth} {...props} />;
}
