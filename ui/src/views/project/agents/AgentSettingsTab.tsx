// The project's agent config files by category, a masked read-only preview, and adding a missing file.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import type { AiConfigEntry } from "../../../bridge/types";
import { GearIcon, TerminalIcon } from "../../../components/icons";
import { Badge, Button, EmptyState, Spinner, cx } from "../../../components/primitives";
import { errorText } from "../../errors";
import { PlusIcon } from "../../icons";
import type { ProjectTabProps } from "../projectTabs";
import { AddAgentConfigDialog } from "./AddAgentConfigDialog";
import { clampListWidth, groupByCategory, listWidth } from "./configTemplates";
import { BracesIcon, FileTextIcon, RobotIcon, ScrollIcon, ShieldIcon, SparklesIcon } from "./icons";
import "./agents.css";

const categoryIcons: Record<string, ReactNode> = {
  Instructions: <FileTextIcon size={12} />,
  Rules: <ScrollIcon size={12} />,
  Skills: <SparklesIcon size={12} />,
  Agents: <RobotIcon size={12} />,
  Commands: <TerminalIcon size={12} />,
  MCP: <BracesIcon size={12} />,
  Settings: <GearIcon size={12} />,
};

export function AgentSettingsTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const rootPath = project.localPath;
  const [selected, setSelected] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);

  const files = useQuery({ queryKey: keys.aiConfigFiles(rootPath), queryFn: () => api.listAiConfigFiles(rootPath) });
  const entries = useMemo(() => files.data ?? [], [files.data]);

  useEffect(() => {
    if (selected === null && entries.length > 0) setSelected(entries[0].relativePath);
  }, [selected, entries]);

  const existingPaths = useMemo(() => new Set(entries.map((e) => e.relativePath.toLowerCase())), [entries]);

  const create = useMutation({
    mutationFn: ({ relativePath, content }: { relativePath: string; content: string }) => api.createAiConfigFile(rootPath, relativePath, content),
    onSuccess: async (_, { relativePath }) => {
      await queryClient.refetchQueries({ queryKey: keys.aiConfigFiles(rootPath) });
      setSelected(relativePath);
      setDialogOpen(false);
    },
    // The native refusal follows the fixed line, so the user sees why.
    onError: (error) => window.alert(`${t("aiConfigTab.createError")}\n${errorText(error)}`),
  });

  let body: ReactNode;
  if (files.isPending) body = <Spinner />;
  else if (files.isError) body = <EmptyState title={t("aiConfigTab.scanError")} />;
  else if (entries.length === 0) body = <EmptyState title={t("aiConfigTab.empty")} description={t("aiConfigTab.emptyDesc")} />;
  else body = <ConfigBrowser rootPath={rootPath} entries={entries} selected={selected} onSelect={setSelected} />;

  return (
    <div className="agent-settings-tab">
      <div className="agent-settings-toolbar">
        {/* Until the list is read the dialog cannot tell which files are missing. */}
        <Button variant="outline" disabled={files.isPending} onClick={() => setDialogOpen(true)}>
          <PlusIcon size={14} /> {t("aiConfigTab.add")}
        </Button>
      </div>
      {body}
      <AddAgentConfigDialog
        open={dialogOpen}
        project={project}
        onClose={() => setDialogOpen(false)}
        existingPaths={existingPaths}
        pending={create.isPending}
        onCreate={(relativePath, content) => create.mutate({ relativePath, content })}
      />
    </div>
  );
}

interface ConfigBrowserProps {
  rootPath: string;
  entries: AiConfigEntry[];
  selected: string | null;
  onSelect: (relativePath: string) => void;
}

function ConfigBrowser({ rootPath, entries, selected, onSelect }: ConfigBrowserProps) {
  const { t } = useTranslation();
  const grid = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number>(listWidth.initial);
  const [dragging, setDragging] = useState(false);

  const gridWidth = () => grid.current?.getBoundingClientRect().width ?? 0;

  useEffect(() => {
    const element = grid.current;
    if (!element) return undefined;
    const observer = new ResizeObserver(() => setWidth((w) => Math.min(w, clampListWidth(Number.POSITIVE_INFINITY, gridWidth()))));
    observer.observe(element);
    return () => observer.disconnect();
  }, [entries.length]);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragging(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !grid.current) return;
    const left = grid.current.getBoundingClientRect().left;
    setWidth(clampListWidth(event.clientX - left, gridWidth()));
  };
  const stop = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    setDragging(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.key === "ArrowLeft" ? -listWidth.step : event.key === "ArrowRight" ? listWidth.step : 0;
    if (step === 0) return;
    event.preventDefault();
    setWidth((w) => clampListWidth(w + step, gridWidth()));
  };

  return (
    <div
      ref={grid}
      className={cx("agent-settings-grid", dragging && "is-dragging")}
      style={{ gridTemplateColumns: `${width}px ${listWidth.separator}px minmax(0, 1fr)` }}>
      <div className="agent-settings-list">
        {groupByCategory(entries).map((group) => (
          <div key={group.category} className="agent-settings-category" data-category={group.category}>
            <div className="agent-settings-category-title">
              {categoryIcons[group.category]}
              <span>{t(`aiConfigTab.categories.${group.category}`)}</span>
              <Badge>{group.entries.length}</Badge>
            </div>
            {group.entries.map((entry) => (
              <button
                key={entry.relativePath}
                type="button"
                title={entry.relativePath}
                className={cx("agent-settings-entry", entry.relativePath === selected && "is-selected")}
                aria-pressed={entry.relativePath === selected}
                onClick={() => onSelect(entry.relativePath)}>
                <FileTextIcon size={12} />
                <span className="mono agent-settings-entry-path">{entry.relativePath}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
      <div
        className="agent-settings-separator"
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={t("aiConfigTab.resize")}
        aria-valuemin={listWidth.min}
        aria-valuenow={Math.round(width)}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={stop}
        onPointerCancel={stop}
        onKeyDown={onKeyDown}
      />
      {selected !== null ? <ConfigPreview rootPath={rootPath} relativePath={selected} /> : <div />}
    </div>
  );
}

function ConfigPreview({ rootPath, relativePath }: { rootPath: string; relativePath: string }) {
  const { t } = useTranslation();
  const preview = useQuery({
    queryKey: keys.aiConfigPreview(rootPath, relativePath),
    queryFn: () => api.readAiConfigFile(rootPath, relativePath),
  });
  let body: ReactNode;
  if (preview.isPending) body = <Spinner />;
  else if (preview.data?.binary) body = <div className="muted">{t("aiConfigTab.binary")}</div>;
  else body = <pre className="agent-settings-content">{preview.data?.content ?? ""}</pre>;
  return (
    <div className="agent-settings-preview">
      <div className="agent-settings-preview-header">
        <RobotIcon size={14} />
        <span className="mono">{relativePath}</span>
        {preview.data?.secretsMasked && (
          <span className="agent-settings-masked">
            <ShieldIcon size={12} /> {t("aiConfigTab.secretsMasked")}
          </span>
        )}
      </div>
      <div className="agent-settings-preview-body">{body}</div>
    </div>
  );
}
