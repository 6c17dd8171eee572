// Compares the agent config of every project: one row per project, one column per selected tool.
import { useState, type SyntheticEvent } from "react";
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { AiConfigEntry } from "../../bridge/types";
import { AlertIcon, ChevronRightIcon, SearchIcon } from "../../components/icons";
import { Badge, Button, Card, EmptyState, HelpTooltip, Spinner, TextInput, cx } from "../../components/primitives";
import { CheckIcon } from "../project/agents/icons";
import { RefreshIcon } from "../icons";
import { selectedAgentTools } from "../settings/agentTools";
import { countedEntries, entriesFor, filterRows, overviewStats, tooltipPosition, type OverviewFilter, type OverviewRow } from "./overviewCounts";
import { toolCountItems } from "./toolCountItems";
import "../views.css";
import "./agentOverview.css";

const listFreshFor = 30_000;

async function buildRows(queryClient: QueryClient): Promise<OverviewRow[]> {
  // One frame first, so the loading state is painted.
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const projects = await api.listProjects();
  return Promise.all(
    projects.map(async (project) => {
      try {
        const entries = await queryClient.fetchQuery({
          queryKey: keys.aiConfigFiles(project.localPath),
          queryFn: () => api.listAiConfigFiles(project.localPath),
          staleTime: listFreshFor,
          retry: 1,
        });
        return { project, entries, error: false };
      } catch {
        return { project, entries: [] as AiConfigEntry[], error: true };
      }
    }),
  );
}

interface Tip {
  x: number;
  top?: number;
  bottom?: number;
  summary?: string;
  items?: string[];
  mono?: boolean;
  note?: string;
}

export function AgentOverviewView() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<OverviewFilter>("all");
  const [tip, setTip] = useState<Tip | null>(null);

  const settings = useQuery({ queryKey: keys.settings(), queryFn: api.getSettings });
  const rows = useQuery({ queryKey: keys.projectAiConfigOverview(), queryFn: () => buildRows(queryClient) });
  const tools = selectedAgentTools(settings.data?.aiConfigTools);
  const all = rows.data ?? [];
  const stats = overviewStats(all, tools);
  const shown = filterRows(all, tools, search, filter);
  const loaded = rows.isSuccess;

  const refresh = async () => {
    await queryClient.invalidateQueries({ queryKey: ["aiConfigFiles"], refetchType: "none" });
    await rows.refetch();
  };

  const showTip = (event: SyntheticEvent<HTMLElement>, content: Omit<Tip, "x">) => {
    const items = content.items?.length ?? (content.note ? 1 : 0);
    const place = tooltipPosition(
      event.currentTarget.getBoundingClientRect(),
      { width: window.innerWidth, height: window.innerHeight },
      Boolean(content.summary),
      items,
    );
    setTip({ ...content, ...place });
  };
  const hideTip = () => setTip(null);

  const statCards: Array<[string, number]> = [
    ["aiConfig.statProjects", stats.projects],
    ["aiConfig.statConfigured", stats.configured],
    ["aiConfig.statFiles", stats.files],
    ["aiConfig.statSkills", stats.skills],
  ];
  const columns = `minmax(160px, 1.6fr) minmax(80px, 0.8fr) ${tools.map(() => "minmax(80px, 1fr)").join(" ")}`;

  let body;
  if (rows.isPending || settings.isPending) {
    body = (
      <div className="app-table-scroll agent-overview-loading">
        <Spinner size={24} className="pulse" />
        <div>{t("aiConfig.scanning")}</div>
        <div className="muted">{t("aiConfig.scanningDesc")}</div>
      </div>
    );
  } else if (rows.isError) {
    body = <EmptyState title={t("aiConfig.loadError")} />;
  } else if (shown.length === 0) {
    body = <EmptyState title={t("aiConfig.noMatchTitle")} description={t("aiConfig.noMatchDesc")} />;
  } else if (tools.length === 0) {
    body = <EmptyState title={t("aiConfig.emptyTitle")} description={t("aiConfig.emptyDesc")} />;
  } else {
    body = (
      <div className="agent-overview-table-wrap table-block app-table-scroll">
        <div className="agent-overview-table table-block-inner">
          <div className="project-list-table-header agent-overview-row" style={{ gridTemplateColumns: columns }}>
            <div>{t("aiConfig.colProject")}</div>
            <div>{t("aiConfig.colTotal")}</div>
            {tools.map((tool) => (
              <div key={tool} className="agent-overview-tool-head">
                {tool}
                <button
                  type="button"
                  className="help-tooltip-button"
                  aria-label={t("aiConfig.toolCounts", { tool })}
                  onMouseEnter={(e) => showTip(e, { summary: t(`aiConfig.toolHelp.${tool}`), items: toolCountItems[tool] })}
                  onFocus={(e) => showTip(e, { summary: t(`aiConfig.toolHelp.${tool}`), items: toolCountItems[tool] })}
                  onMouseLeave={hideTip}
                  onBlur={hideTip}>
                  ?
                </button>
              </div>
            ))}
          </div>
          <div className="agent-overview-rows">
            {shown.map((row) => {
              const total = countedEntries(row.entries, tools).length;
              return (
                <div
                  key={row.project.id}
                  className="agent-overview-row agent-overview-body-row"
                  role="button"
                  tabIndex={0}
                  data-project={row.project.name}
                  style={{ gridTemplateColumns: columns }}
                  onClick={() => navigate(`/projects/${row.project.id}?tab=ai-config`)}
                  onKeyDown={(e) => {
                    if (e.key !== "Enter" && e.key !== " ") return;
                    e.preventDefault();
                    navigate(`/projects/${row.project.id}?tab=ai-config`);
                  }}>
                  <div className="agent-overview-name">
                    <span className="agent-overview-name-text" title={row.project.localPath}>
                      {row.project.name}
                    </span>
                    {row.error && (
                      <span role="img" aria-label={t("aiConfig.scanProjectError")}>
                        <AlertIcon size={14} />
                      </span>
                    )}
                    <ChevronRightIcon size={14} className="agent-overview-chevron" />
                  </div>
                  <div data-column="Total">{total > 0 ? <Badge>{total}</Badge> : <Badge className="tone-warn">{t("aiConfig.missing")}</Badge>}</div>
                  {tools.map((tool) => {
                    const own = entriesFor(row.entries, tool);
                    return (
                      <div
                        key={tool}
                        data-column={tool}
                        onMouseLeave={hideTip}
                        onMouseEnter={(e) =>
                          showTip(
                            e,
                            own.length > 0
                              ? { summary: t("aiConfig.filesCount", { count: own.length, tool }), items: own.map((x) => x.relativePath), mono: true }
                              : { note: t("aiConfig.noConfig", { tool }) },
                          )
                        }>
                        {own.length > 0 ? (
                          <span className="agent-overview-pill">
                            <CheckIcon size={12} /> {own.length}
                          </span>
                        ) : (
                          "-"
                        )}
                      </div>
                    );
                  })}
                </div>
              );
            })}
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="page agent-overview">
      <div className="agent-overview-header">
        <div>
          <h1 className="page-title">
            {t("aiConfig.title")} <HelpTooltip text={t("aiConfig.help")} />
          </h1>
          <p className="page-description">{t("aiConfig.description")}</p>
        </div>
        <Button variant="outline" disabled={rows.isFetching} onClick={() => void refresh()}>
          {rows.isFetching ? <Spinner size={14} /> : <RefreshIcon size={14} />} {t("common.refresh")}
        </Button>
      </div>
      <div className="agent-overview-stats">
        {statCards.map(([key, value]) => (
          <Card key={key} className="agent-overview-stat" data-stat={key}>
            <div className="muted">{t(key)}</div>
            <div className="agent-overview-stat-value">{loaded ? value : "—"}</div>
          </Card>
        ))}
      </div>
      <div className="agent-overview-filters">
        <label className="agent-sessions-search">
          <SearchIcon size={14} />
          <TextInput value={search} placeholder={t("aiConfig.searchPlaceholder")} onChange={(e) => setSearch(e.target.value)} />
        </label>
        {(["all", "configured", "missing"] as const).map((value) => (
          <button
            key={value}
            type="button"
            className={cx("agent-overview-pill-button", filter === value && "is-active")}
            aria-pressed={filter === value}
            onClick={() => setFilter(value)}>
            {t(`aiConfig.filter${value[0].toUpperCase()}${value.slice(1)}`)}
          </button>
        ))}
      </div>
      {body}
      {tip && (
        <div className="glass agent-overview-tooltip" role="tooltip" style={{ left: tip.x, top: tip.top, bottom: tip.bottom }}>
          {tip.summary && <div className="agent-overview-tooltip-summary">{tip.summary}</div>}
          {tip.items && (
            <ul>
              {tip.items.map((item) => (
                <li key={item} className={cx(tip.mono && "mono")}>
                  {item}
                </li>
              ))}
            </ul>
          )}
          {tip.note && <div className="muted">{tip.note}</div>}
        </div>
      )}
    </div>
  );
}
