// The start route: recent projects with Resume, running and idle projects, and
// every declared port.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { Id, Project } from "../../bridge/types";
import { ActivityIcon, AlertIcon, ClockIcon, FolderIcon, NetworkIcon, PlayIcon, SearchIcon } from "../../components/icons";
import { Badge, Button, Card, EmptyState, SectionHeading, Spinner, cx } from "../../components/primitives";
import { projectStatusLabels, projectStatusTones } from "../../lib/constants";
import { formatRelative } from "../../lib/format";
import { useResumeOutcome } from "../../runs/resumeOutcome";
import { useRunActions } from "../../runs/useRunActions";
import { idleProjects, inactivityPeriod, recentProjects, runningProjects } from "./dashboardLists";
import "./dashboard.css";

const BANNER_MS = 5_000;

interface Banner {
  ok: boolean;
  text: string;
  runId?: Id | null;
}

/** A whole element that leads somewhere, also by keyboard. */
function linkProps(go: () => void) {
  return {
    role: "link",
    tabIndex: 0,
    onClick: go,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key === "Enter") go();
    },
  };
}

export function DashboardView() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { resume } = useRunActions();
  const queryClient = useQueryClient();
  const projectsQuery = useQuery({ queryKey: keys.projects(), queryFn: api.listProjects });
  const runningQuery = useQuery({ queryKey: keys.runningProjectIds(), queryFn: api.getRunningProjectIds, refetchInterval: 5_000 });
  const portsQuery = useQuery({ queryKey: keys.allPorts(), queryFn: api.listAllPorts });
  const [resumingId, setResumingId] = useState<Id | null>(null);
  const [banner, setBanner] = useState<Banner | null>(null);
  const shown = useResumeOutcome(banner ?? { ok: true, text: "" }, banner?.runId);
  const timers = useRef<Set<ReturnType<typeof setTimeout>>>(new Set());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  if (projectsQuery.isPending) {
    return (
      <div className="dashboard-loading" data-view="dashboard">
        <Spinner size={32} />
      </div>
    );
  }

  // A failing query counts as an empty list.
  const projects = projectsQuery.data ?? [];
  const runningIds = runningQuery.data ?? [];
  const ports = portsQuery.data ?? [];
  const openProject = (id: Id) => navigate(`/projects/${id}`);

  const onResume = async (event: MouseEvent, project: Project) => {
    event.stopPropagation();
    setResumingId(project.id);
    setBanner(null);
    try {
      const result = await resume(project);
      setBanner({ ok: result.ok, text: result.message, runId: result.runId });
    } catch (error) {
      setBanner({ ok: false, text: error instanceof Error ? error.message : String(error) });
    } finally {
      void queryClient.invalidateQueries({ queryKey: keys.projects() });
      setResumingId(null);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setBanner(null);
      }, BANNER_MS);
      timers.current.add(timer);
    }
  };

  const recent = recentProjects(projects);
  const running = runningProjects(projects, runningIds);
  const idle = idleProjects(projects);
  const runningSet = new Set(runningIds);

  return (
    <div className="dashboard" data-view="dashboard">
      {banner && (
        <div className={cx("dashboard-banner", shown.ok ? "banner-ok" : "banner-error")} role="status">
          {shown.text}
        </div>
      )}

      <div className="dashboard-header">
        <h1 className="dashboard-title">{t("dashboard.title")}</h1>
        <div className="dashboard-header-actions">
          <Button size="sm" variant="outline" onClick={() => navigate("/scan")}>
            <SearchIcon size={14} />
            {t("dashboard.scanProjects")}
          </Button>
          <Button size="sm" variant="primary" onClick={() => navigate("/projects")}>
            <FolderIcon size={14} />
            {t("dashboard.projects")}
          </Button>
        </div>
      </div>

      {projects.length === 0 ? (
        <EmptyState
          title={t("dashboard.emptyTitle")}
          description={t("dashboard.emptyDesc")}
          action={
            <Button variant="accent" onClick={() => navigate("/scan")}>
              {t("dashboard.scanProjects")}
            </Button>
          }
        />
      ) : (
        <>
          <section className="dashboard-section" data-section="recent">
            <SectionHeading className="dashboard-heading">
              <ClockIcon size={14} />
              {t("dashboard.recent")}
            </SectionHeading>
            {recent.length === 0 ? (
              <div className="dashboard-none">{t("dashboard.noHistory")}</div>
            ) : (
              <div className="dashboard-cards">
                {recent.map((p) => (
                  <Card key={p.id} className="dashboard-card" data-project-id={p.id} {...linkProps(() => openProject(p.id))}>
                    <div className="dashboard-card-main">
                      <div className="dashboard-card-title">
                        <span className="dashboard-name">{p.name}</span>
                        {(p.framework || p.primaryLanguage) && <Badge className="tone-primary">{p.framework || p.primaryLanguage}</Badge>}
                        <Badge className={projectStatusTones[p.status] ?? "tone-muted"}>{projectStatusLabels[p.status] ?? p.status}</Badge>
                        {runningSet.has(p.id) && (
                          <Badge className="tone-accent dashboard-running-badge">
                            <span className="ping-dot" />
                            {t("dashboard.running")}
                          </Badge>
                        )}
                      </div>
                      <div className="dashboard-muted">{t("dashboard.lastWorked", { date: formatRelative(p.lastWorkedAt) })}</div>
                    </div>
                    <Button
                      size="sm"
                      variant="accent"
                      disabled={resumingId === p.id}
                      onClick={(e) => void onResume(e, p)}
                      onKeyDown={(e) => e.stopPropagation()}>
                      {resumingId === p.id ? <Spinner size={12} /> : <PlayIcon size={12} />}
                      {t("common.resume")}
                    </Button>
                  </Card>
                ))}
              </div>
            )}
          </section>

          {running.length > 0 && (
            <section className="dashboard-section" data-section="running">
              <SectionHeading className="dashboard-heading">
                <ActivityIcon size={14} />
                {t("dashboard.running")}
              </SectionHeading>
              <div className="dashboard-rows">
                {running.map((p) => (
                  <div key={p.id} className="dashboard-row dashboard-row-running" data-project-id={p.id} {...linkProps(() => openProject(p.id))}>
                    <span className="ping-dot" />
                    <span className="dashboard-name">{p.name}</span>
                    {p.framework && <Badge className="tone-primary">{p.framework}</Badge>}
                  </div>
                ))}
              </div>
            </section>
          )}

          {idle.length > 0 && (
            <section className="dashboard-section" data-section="inactive">
              <SectionHeading className="dashboard-heading">
                <AlertIcon size={14} />
                {t("dashboard.inactive")}
              </SectionHeading>
              <div className="dashboard-rows">
                {idle.map(({ project: p, days, since }) => (
                  <div key={p.id} className="dashboard-row" data-project-id={p.id} {...linkProps(() => openProject(p.id))}>
                    <span className="dashboard-name">{p.name}</span>
                    {p.framework && <span className="dashboard-muted dashboard-small">{p.framework}</span>}
                    <Badge className="tone-warn">{t("dashboard.inactiveFor", { period: inactivityPeriod(days) })}</Badge>
                    <span className="dashboard-spacer" />
                    <span className="dashboard-muted dashboard-small">{formatRelative(since)}</span>
                  </div>
                ))}
              </div>
            </section>
          )}

          <section className="dashboard-section" data-section="ports">
            <SectionHeading className="dashboard-heading">
              <NetworkIcon size={14} />
              {t("dashboard.portUsage")}
            </SectionHeading>
            {ports.length === 0 ? (
              <div className="dashboard-none">{t("dashboard.noPorts")}</div>
            ) : (
              <table className="dashboard-ports">
                <thead>
                  <tr>
                    <th>{t("dashboard.port")}</th>
                    <th>{t("dashboard.project")}</th>
                    <th>{t("dashboard.label")}</th>
                  </tr>
                </thead>
                <tbody>
                  {ports.map(([port, name], i) => (
                    <tr key={port.id} className={i % 2 === 0 ? "row-even" : "row-odd"}>
                      <td className="dashboard-port">{port.port}</td>
                      <td>{name}</td>
                      <td>{port.label || "—"}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        </>
      )}
    </div>
  );
}
