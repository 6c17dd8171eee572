import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Link, useParams, useSearchParams } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { DiagnosticItem, Id, Project } from "../../bridge/types";
import { TabNav, type TabNavEntry } from "../../components/TabNav";
import { TerminalIcon } from "../../components/icons";
import { Badge, Button, Spinner, cx } from "../../components/primitives";
import { formatRelative } from "../../lib/format";
import { githubPage } from "../../lib/webRemote";
import { markdownToPlainText } from "../../lib/plainText";
import { defaultPortUrl, useAnnouncedDevServerUrl } from "../../runs/devServer";
import { useResumeOutcome } from "../../runs/resumeOutcome";
import { useRunActions } from "../../runs/useRunActions";
import { webPort } from "../../runs/webPort";
import { ArrowLeftIcon, ExternalLinkIcon, FolderIcon, GitIcon, PlayIcon, RocketIcon, StopIcon } from "../icons";
import { FavoriteStar, RunningBadge } from "../projects/FavoriteStar";
import { DiagnosticsList } from "./DiagnosticsList";
import { DiagnosticsPanel } from "./DiagnosticsPanel";
import { AgentSessionsTab } from "./agents/AgentSessionsTab";
import { AgentSettingsTab } from "./agents/AgentSettingsTab";
import { FilesTab } from "./files/FilesTab";
import { NotesTab } from "../notes/NotesTab";
import { OpenFailureContext, openReporting } from "./openFailure";
import { OverviewTab } from "./OverviewTab";
import { CommandsTab } from "./tabs/CommandsTab";
import { DeployTab } from "./tabs/DeployTab";
import { DockerTab } from "./tabs/DockerTab";
import { EnvTab } from "./tabs/EnvTab";
import { GitTab } from "./tabs/GitTab";
import { ReadmeTab } from "./tabs/ReadmeTab";
import { SessionsTab } from "./tabs/SessionsTab";
import { TerminalTab } from "./terminal/TerminalTab";
import { isTabGroup, shownTabs, tabFromQuery, type TabViews } from "./projectTabs";
import { stopProject } from "./stopProject";
import { TagEditor } from "./TagEditor";
import "../views.css";
import "./project.css";

// The tabs built so far; each later tab adds its view here.
const tabViews: TabViews = {
  overview: OverviewTab,
  files: FilesTab,
  readme: ReadmeTab,
  terminal: TerminalTab,
  launch: DiagnosticsPanel,
  commands: CommandsTab,
  docker: DockerTab,
  deploy: DeployTab,
  git: GitTab,
  sessions: SessionsTab,
  env: EnvTab,
  "ai-config": AgentSettingsTab,
  "agent-sessions": AgentSessionsTab,
  notes: NotesTab,
};
const tabIcons: Record<string, ReactNode> = { launch: <RocketIcon size={14} />, terminal: <TerminalIcon size={14} /> };
const hasView = (key: string) => key in tabViews;

interface ResumeBanner {
  ok: boolean;
  message: string;
  diagnostics: DiagnosticItem[];
  showDiag: boolean;
  runId?: Id | null;
}

function ResumeResultBanner({ banner, onToggle, onClose }: { banner: ResumeBanner; onToggle: () => void; onClose: () => void }) {
  const { t } = useTranslation();
  const hasDiagnostics = banner.diagnostics.length > 0;
  const shown = useResumeOutcome({ ok: banner.ok, text: banner.message }, banner.runId);
  return (
    <div className={cx("resume-banner", shown.ok ? "resume-banner-ok" : "resume-banner-error")} role="status">
      <div className="resume-banner-row">
        <span className="resume-banner-message">{shown.text}</span>
        <div className="resume-banner-actions">
          {hasDiagnostics && (
            <button type="button" className="text-button" onClick={onToggle}>
              {t(banner.showDiag ? "detail.hideDiagnostics" : "detail.showDiagnostics")}
            </button>
          )}
          <button type="button" className="text-button" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
      </div>
      {banner.showDiag && hasDiagnostics && (
        <div className="resume-banner-diagnostics">
          <DiagnosticsList items={banner.diagnostics} />
        </div>
      )}
    </div>
  );
}

function DetailPage({ project }: { project: Project }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const runs = useRunActions();
  const [params] = useSearchParams();
  const tabParam = params.get("tab");
  const [activeTab, setActiveTab] = useState(() => tabFromQuery(tabParam, hasView));
  useEffect(() => {
    if (tabParam !== null && hasView(tabParam)) setActiveTab(tabParam);
  }, [tabParam]);
  const [banner, setBanner] = useState<ResumeBanner | null>(null);
  const [resuming, setResuming] = useState(false);
  const [stopping, setStopping] = useState(false);

  const ports = useQuery({ queryKey: keys.projectPorts(project.id), queryFn: () => api.listProjectPorts(project.id) });
  const indexHtml = useQuery({
    queryKey: keys.indexHtml(project.localPath),
    queryFn: () => api.projectHasIndexHtml(project.localPath),
    enabled: project.localPath !== "",
    staleTime: 30_000,
  });
  const running = runs.isRunning(project.id);
  const busy = runs.isBusy(project.id);
  const port = webPort(ports.data);
  // While the project runs, its server's own announcement says where it listens.
  const announced = useAnnouncedDevServerUrl(project.id);
  const localUrl = announced ?? (port ? port.url || defaultPortUrl(port.port) : null);
  // Always "http://localhost:" and digits (the URL's own port would drop an 80).
  const localPort = announced ? announced.slice(announced.lastIndexOf(":") + 1) : port?.port;

  const refreshProject = () => {
    void queryClient.invalidateQueries({ queryKey: keys.project(project.id) });
    void queryClient.invalidateQueries({ queryKey: keys.projects() });
  };

  const resume = async () => {
    setResuming(true);
    setBanner(null);
    try {
      const result = await runs.resume(project);
      setBanner({ ok: result.ok, message: result.message, diagnostics: result.diagnostics, showDiag: false, runId: result.runId });
      refreshProject();
    } catch {
      setBanner({ ok: false, message: t("detail.resumeError"), diagnostics: [], showDiag: false });
    } finally {
      setResuming(false);
    }
  };

  const stop = async () => {
    setStopping(true);
    setBanner(null);
    const message = await stopProject(runs.stop, project, queryClient);
    if (message) setBanner({ ok: false, message, diagnostics: [], showDiag: false });
    void queryClient.invalidateQueries({ queryKey: keys.project(project.id) });
    setStopping(false);
  };

  const toggleFavorite = () => {
    const next = !project.isFavorite;
    const write = (value: boolean) => {
      queryClient.setQueryData<Project>(keys.project(project.id), (old) => old && { ...old, isFavorite: value });
      queryClient.setQueryData<Project[]>(keys.projects(), (old) => old?.map((p) => (p.id === project.id ? { ...p, isFavorite: value } : p)));
    };
    write(next);
    api.setProjectFavorite(project.id, next).catch(() => write(!next));
  };

  const toggleStatus = () => {
    api.setProjectStatus(project.id, project.status === "active" ? "inactive" : "active").then(refreshProject, () => undefined);
  };

  // The native side's refusal says why (what it tried, what to install), so it is shown as it came.
  const showRefusal = useCallback(
    (error: unknown) => setBanner({ ok: false, message: error instanceof Error ? error.message : String(error), diagnostics: [], showDiag: false }),
    [],
  );
  const open = openReporting(showRefusal);
  const openTerminal = async () => {
    const settings = await api.getSettings();
    await api.openInTerminal(project.localPath, settings.terminalApp || "Terminal");
  };
  const remotePage = githubPage(project.githubUrl);

  const nav: TabNavEntry[] = shownTabs(hasView).map((entry) =>
    isTabGroup(entry)
      ? { label: t(entry.textKey), items: entry.items.map((item) => ({ key: item.key, label: t(item.textKey), icon: tabIcons[item.key] })) }
      : { key: entry.key, label: t(entry.textKey) },
  );
  const TabView = tabViews[activeTab] ?? OverviewTab;
  const active = project.status === "active";

  return (
    <OpenFailureContext.Provider value={showRefusal}>
      <div className="detail-page" data-view="project-detail">
        <Link to="/projects" className="back-link">
          <ArrowLeftIcon size={14} />
          {t("detail.projects")}
        </Link>
        {banner && (
          <ResumeResultBanner banner={banner} onClose={() => setBanner(null)} onToggle={() => setBanner({ ...banner, showDiag: !banner.showDiag })} />
        )}
        <div className="detail-header">
          <div className="detail-header-main">
            <div className="detail-title-row">
              <FavoriteStar
                size={28}
                favorite={project.isFavorite}
                onToggle={toggleFavorite}
                labels={{ add: t("detail.addFavorite"), remove: t("detail.removeFavorite") }}
              />
              <h1 className="detail-title">{project.name}</h1>
              {running && <RunningBadge label={t("detail.running")} />}
              {!project.isGitRepository ? (
                <Badge className="tone-warn">
                  <GitIcon size={11} />
                  {t("detail.notGitRepo")}
                </Badge>
              ) : (
                !project.hasGitRemote && (
                  <Badge className="tone-warn">
                    <GitIcon size={11} />
                    {t("detail.noGitRemote")}
                  </Badge>
                )
              )}
              <TagEditor project={project} />
            </div>
            {project.description && <div className="detail-description">{markdownToPlainText(project.description)}</div>}
          </div>
          <button
            type="button"
            className={cx("status-switch", active && "status-switch-active")}
            aria-pressed={active}
            title={t(active ? "detail.activeToggle" : "detail.inactiveToggle")}
            onClick={toggleStatus}>
            <span className="status-dot" />
            {t(active ? "detail.active" : "detail.inactive")}
          </button>
        </div>
        <button type="button" className="folder-button" onClick={() => open(api.openInFinder(project.localPath))}>
          <FolderIcon size={12} />
          <code>{project.localPath}</code>
        </button>
        {project.lastWorkedAt && (
          <div className="detail-last-worked muted">{t("detail.lastWorked", { date: formatRelative(project.lastWorkedAt) })}</div>
        )}
        <div className="detail-actions">
          {running ? (
            <Button size="lg" variant="danger" disabled={stopping || busy} onClick={() => void stop()}>
              {stopping || busy ? <Spinner size={14} /> : <StopIcon size={14} />}
              {t("common.stop")}
            </Button>
          ) : (
            <Button size="lg" variant="accent" disabled={resuming || busy} onClick={() => void resume()}>
              {resuming || busy ? <Spinner size={14} /> : <PlayIcon size={14} />}
              {t("common.resume")}
            </Button>
          )}
          {(
            [
              ["zed", "Zed"],
              ["cursor", "Cursor"],
              ["vscode", "VS Code"],
            ] as const
          ).map(([editor, label]) => (
            <Button key={editor} size="sm" onClick={() => open(api.openInEditor(project.localPath, editor))}>
              {label}
            </Button>
          ))}
          <Button size="sm" onClick={() => open(openTerminal())}>
            Terminal
          </Button>
          {remotePage && (
            <Button size="sm" onClick={() => open(api.openUrl(remotePage))}>
              GitHub
            </Button>
          )}
          {project.productionUrl && (
            <Button size="sm" onClick={() => open(api.openUrl(project.productionUrl))}>
              {t("detail.production")}
              <ExternalLinkIcon size={12} />
            </Button>
          )}
          {localUrl ? (
            <Button size="sm" onClick={() => open(api.openUrl(localUrl))}>
              localhost:{localPort}
              <ExternalLinkIcon size={12} />
            </Button>
          ) : (
            indexHtml.data === true && (
              <Button size="sm" onClick={() => open(api.openIndexHtml(project.localPath))}>
                index.html
                <ExternalLinkIcon size={12} />
              </Button>
            )
          )}
        </div>
        <TabNav nav={nav} active={activeTab} onChange={setActiveTab} />
        <div className="detail-tab" data-tab={activeTab}>
          <TabView project={project} />
        </div>
      </div>
    </OpenFailureContext.Provider>
  );
}

export function ProjectDetailView() {
  const { t } = useTranslation();
  const { id } = useParams();
  const projectQuery = useQuery({
    queryKey: keys.project(Number(id)),
    queryFn: () => api.getProject(Number(id)),
    enabled: id !== undefined,
  });
  if (projectQuery.isLoading) {
    return (
      <div className="detail-loading" data-view="project-detail">
        <Spinner size={32} />
      </div>
    );
  }
  if (!projectQuery.data)
    return (
      <div className="detail-page form-error detail-load-error" data-view="project-detail">
        {t("detail.loadError")}
      </div>
    );
  // A new project id starts the page afresh: tab, banner and flags.
  return <DetailPage key={projectQuery.data.id} project={projectQuery.data} />;
}
