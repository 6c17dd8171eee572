// The ports page: every declared port of the active projects with its live usage.
import { useMemo } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Link } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { PortUsage } from "../../bridge/types";
import { confirmAction } from "../../components/confirmDialog";
import { CloseIcon, ExternalLinkIcon, RefreshIcon } from "../../components/icons";
import { Badge, Button, EmptyState, HelpTooltip, Spinner } from "../../components/primitives";
import { errorText } from "../errors";
import { activePortRows, distinctPorts, portOwners } from "./portRows";
import "./ports.css";

const USAGE_INTERVAL_MS = 5_000;

// A failing read counts as an empty list.
const orEmpty =
  <T,>(read: () => Promise<T[]>) =>
  () =>
    read().catch(() => [] as T[]);

export function PortsView() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const allPortsQuery = useQuery({ queryKey: keys.allPorts(), queryFn: orEmpty(api.listAllPorts) });
  const projectsQuery = useQuery({ queryKey: keys.projects(), queryFn: orEmpty(api.listProjects) });
  const allPorts = useMemo(() => allPortsQuery.data ?? [], [allPortsQuery.data]);
  const projects = useMemo(() => projectsQuery.data ?? [], [projectsQuery.data]);
  const ports = useMemo(() => distinctPorts(allPorts), [allPorts]);
  const usageQuery = useQuery({
    queryKey: keys.portUsage(ports),
    // A failed check is no answer: the ports show as unknown, never as free.
    queryFn: () => api.listUsedPorts(ports),
    enabled: ports.length > 0,
    refetchInterval: USAGE_INTERVAL_MS,
  });
  const usageUnknown = usageQuery.isError;
  const usage = useMemo(() => (usageUnknown ? [] : (usageQuery.data ?? [])), [usageUnknown, usageQuery.data]);

  const rows = useMemo(() => activePortRows(allPorts, projects), [allPorts, projects]);
  const usageByPort = useMemo(() => new Map(usage.map((u) => [u.port, u])), [usage]);
  const owners = useMemo(() => portOwners(allPorts, projects, usage), [allPorts, projects, usage]);

  const refetchUsage = () => queryClient.refetchQueries({ queryKey: ["portUsage"] });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: keys.allPorts() });
    void refetchUsage();
  };

  const stop = async (u: PortUsage) => {
    if (u.pid === null || u.pid === undefined) return;
    const ok = await confirmAction(t("ports.stopConfirmTitle"), t("ports.stopConfirmMessage", { pid: u.pid, name: u.processName ?? "" }));
    if (!ok) return;
    try {
      await api.killProcessByPid(u.pid);
    } catch {
      return; // the next periodic check shows the state
    }
    void refetchUsage();
  };

  const loading = allPortsQuery.isPending || (ports.length > 0 && usageQuery.isPending);

  return (
    <div className="ports-view" data-view="ports">
      <div className="ports-header">
        <div>
          <h1 className="ports-title">
            {t("ports.title")} <HelpTooltip text={t("ports.help")} />
          </h1>
          <p className="ports-description">{t("ports.description")}</p>
        </div>
        <Button size="sm" onClick={refresh}>
          <RefreshIcon size={14} />
          {t("common.refresh")}
        </Button>
      </div>
      {usageUnknown && !loading && (
        <p className="ports-check-failed" role="status">
          {t("ports.checkFailed", { error: errorText(usageQuery.error) })}
        </p>
      )}
      {loading ? (
        <div className="ports-center">
          <Spinner size={32} />
        </div>
      ) : rows.length === 0 ? (
        <EmptyState title={t("ports.emptyTitle")} description={t("ports.emptyDesc")} />
      ) : (
        <div className="ports-table table-block app-table-scroll">
          <div className="table-block-inner">
            <div className="ports-grid project-list-table-header">
              <span>{t("ports.colPort")}</span>
              <span>{t("ports.colProject")}</span>
              <span>{t("ports.colStatus")}</span>
              <span>{t("ports.colProcess")}</span>
              <span>{t("ports.colPid")}</span>
              <span className="ports-right">{t("ports.colActions")}</span>
            </div>
            <div className="ports-body">
              {rows.map(({ port, projectName }) => {
                const u = usageByPort.get(port.port);
                const inUse = u?.inUse === true;
                const ours = inUse && owners.get(port.port) === port.projectId;
                const status = usageUnknown ? "unknown" : ours ? "running" : inUse ? "other" : "free";
                return (
                  <div key={port.id} className="ports-grid ports-row" data-port={port.port} data-project-id={port.projectId}>
                    <span className="ports-number">{port.port}</span>
                    <Link className="ports-project" to={`/projects/${port.projectId}`}>
                      {projectName}
                    </Link>
                    <span data-status={status}>
                      {status === "running" ? (
                        <Badge className="ports-badge-running">
                          <span className="ports-dot" />
                          {t("ports.running")}
                        </Badge>
                      ) : status === "other" ? (
                        <Badge className="ports-badge-other">{t("ports.inUseOther")}</Badge>
                      ) : status === "unknown" ? (
                        <Badge className="tone-warn">{t("ports.unknown")}</Badge>
                      ) : (
                        <Badge className="tone-muted">{t("ports.free")}</Badge>
                      )}
                    </span>
                    <span className="ports-process">{inUse && u?.processName ? u.processName : "-"}</span>
                    <span className="ports-pid">{inUse && u?.pid != null ? u.pid : "-"}</span>
                    <span className="ports-right ports-actions">
                      {inUse && u ? (
                        <>
                          <Button size="sm" onClick={() => void api.openUrl(`http://localhost:${port.port}`).catch(() => undefined)}>
                            <ExternalLinkIcon size={14} />
                            {t("ports.open")}
                          </Button>
                          <Button size="sm" variant="danger" data-action="stop" onClick={() => void stop(u)}>
                            <CloseIcon size={14} />
                            {t("ports.stop")}
                          </Button>
                        </>
                      ) : (
                        "-"
                      )}
                    </span>
                  </div>
                );
              })}
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
