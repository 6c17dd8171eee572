// The "files" tab: the project folder as a tree beside a preview of the selected file.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api } from "../../../bridge/commands";
import type { FileTreeEntry } from "../../../bridge/types";
import { Button, Card, SectionHeading, Spinner, cx } from "../../../components/primitives";
import { useSettings } from "../../../shell/AppShell";
import { FolderIcon, RefreshIcon } from "../../icons";
import { useOpen } from "../openFailure";
import type { ProjectTabProps } from "../projectTabs";
import { FilePreviewPane, PreviewPrompt } from "./FilePreviewPane";
import { TreeRows, treeQuery } from "./FileTree";
import { INITIAL_TREE_WIDTH, MIN_TREE_WIDTH, RESIZE_STEP, SEPARATOR_WIDTH, clampTreeWidth, editorLabel } from "./fileKinds";
import "./files.css";

function ignore(promise: Promise<unknown>) {
  promise.catch(() => undefined);
}

export function FilesTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const rootPath = project.localPath;
  const queryClient = useQueryClient();
  const root = useQuery(treeQuery(rootPath, ""));
  const settings = useSettings();
  const editor = settings.data?.defaultEditor || "vscode";
  const editorName = editorLabel(editor);
  const [selected, setSelected] = useState<FileTreeEntry | null>(null);
  const [markdownRendered, setMarkdownRendered] = useState(true);
  const resize = useSplitResize();
  const open = useOpen();

  const refresh = () => {
    ignore(
      Promise.all([
        queryClient.invalidateQueries({ queryKey: ["fileTree", rootPath] }),
        queryClient.invalidateQueries({ queryKey: ["filePreview", rootPath] }),
      ]),
    );
  };
  // Stable, so the tree's rows are not all redrawn on every change of the tab.
  const openInEditor = useCallback((entry: FileTreeEntry) => open(api.openInEditor(entry.absolutePath, editor)), [open, editor]);
  const treeScroller = useRef<HTMLDivElement>(null);
  const treeProps = { rootPath, selectedPath: selected?.relativePath ?? null, onSelect: setSelected, onOpen: openInEditor, scroller: treeScroller };

  return (
    <Card className="files-card">
      <div className="files-head">
        <SectionHeading>{t("files.title")}</SectionHeading>
        <span className="files-root mono muted">{rootPath}</span>
        <span className="preview-head-gap" />
        <Button size="sm" title={t("files.openFinder")} onClick={() => open(api.openInFinder(rootPath))}>
          <FolderIcon size={12} /> {t("files.finder")}
        </Button>
        <Button size="sm" variant="ghost" title={t("files.refresh")} aria-label={t("files.refresh")} disabled={root.isFetching} onClick={refresh}>
          {root.isFetching ? <Spinner size={12} /> : <RefreshIcon size={12} />}
        </Button>
      </div>
      <div
        ref={resize.container}
        className={cx("files-grid", resize.dragging && "files-grid-dragging")}
        style={{ gridTemplateColumns: `${resize.width}px ${SEPARATOR_WIDTH}px minmax(0, 1fr)` }}>
        <div ref={treeScroller} className="files-tree" role="group" aria-label={t("files.title")}>
          {root.isPending ? (
            <div className="tree-note muted">
              <Spinner size={12} /> {t("files.loading")}
            </div>
          ) : root.isError ? (
            <div className="tree-note">
              <div>{t("files.readFolderError")}</div>
              <div className="muted">{t("files.pathMissing")}</div>
            </div>
          ) : root.data.length === 0 ? (
            <div className="tree-note muted">{t("files.empty")}</div>
          ) : (
            <TreeRows entries={root.data} depth={0} {...treeProps} />
          )}
        </div>
        <div
          className={cx("files-separator", resize.dragging && "files-separator-active")}
          role="separator"
          tabIndex={0}
          aria-label={t("files.resize")}
          aria-orientation="vertical"
          aria-valuemin={MIN_TREE_WIDTH}
          aria-valuenow={Math.round(resize.width)}
          {...resize.handlers}
        />
        <div className="files-preview">
          {selected === null || selected.isDirectory ? (
            <PreviewPrompt />
          ) : (
            <FilePreviewPane
              key={selected.relativePath}
              rootPath={rootPath}
              entry={selected}
              editorName={editorName}
              onOpen={() => openInEditor(selected)}
              markdownRendered={markdownRendered}
              onToggleMarkdown={() => setMarkdownRendered((on) => !on)}
            />
          )}
        </div>
      </div>
      <div className="files-foot muted">{t("files.footer", { editor: editorName })}</div>
    </Card>
  );
}

/** The tree width, dragged at most once per frame without re-rendering, or moved by the arrow keys. */
function useSplitResize() {
  const container = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(INITIAL_TREE_WIDTH);
  const [dragging, setDragging] = useState(false);
  const drag = useRef({ left: 0, containerWidth: 0, x: 0, live: INITIAL_TREE_WIDTH, frame: 0 });

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const observer = new ResizeObserver(() => {
      setWidth((w) => Math.min(w, clampTreeWidth(Number.POSITIVE_INFINITY, el.clientWidth)));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  useEffect(() => () => cancelAnimationFrame(drag.current.frame), []);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    const el = container.current;
    if (!el) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    const box = el.getBoundingClientRect();
    drag.current = { ...drag.current, left: box.left, containerWidth: box.width, live: width, frame: 0 };
    setDragging(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging) return;
    const d = drag.current;
    d.x = e.clientX;
    if (d.frame !== 0) return;
    d.frame = requestAnimationFrame(() => {
      d.frame = 0;
      d.live = clampTreeWidth(d.x - d.left, d.containerWidth);
      if (container.current) container.current.style.gridTemplateColumns = `${d.live}px ${SEPARATOR_WIDTH}px minmax(0, 1fr)`;
    });
  };
  const onPointerEnd = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging) return;
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    cancelAnimationFrame(drag.current.frame);
    drag.current.frame = 0;
    setDragging(false);
    setWidth(drag.current.live);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const step = e.key === "ArrowLeft" ? -RESIZE_STEP : RESIZE_STEP;
    setWidth((w) => clampTreeWidth(w + step, container.current?.clientWidth ?? 0));
  };
  return {
    container,
    width,
    dragging,
    handlers: { onPointerDown, onPointerMove, onPointerUp: onPointerEnd, onPointerCancel: onPointerEnd, onKeyDown },
  };
}
