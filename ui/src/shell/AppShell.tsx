import { AgentOverviewView } from "../views/agents/AgentOverviewView";
import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Navigate, Route, Routes, useNavigate } from "react-router-dom";
import { api, keys } from "../bridge/commands";
import { listen } from "../bridge/bridge";
import type { AppAction, Settings } from "../bridge/types";
import { ConfirmDialogView } from "../components/confirmDialog";
import { cx } from "../components/primitives";
import { applyLanguage, isLanguage } from "../i18n";
import { prepareDateTimeFormat } from "../lib/format";
import { applyTheme, followMainGlass, normalizeTheme } from "../theme/theme";
import { DashboardView } from "../views/dashboard/DashboardView";
import { NotesView } from "../views/notes/NotesView";
import { RunLogDrawer } from "../runs/RunLogDrawer";
import { resumeProject } from "../runs/useRunActions";
import { useRunningProjectIds } from "../runs/runningProjects";
import { initRunStore } from "../runs/runStore";
import { ProjectDetailView } from "../views/project/ProjectDetailView";
import { answerPageFrameWaits } from "../views/project/terminal/pageFrames";
import { ProjectsView } from "../views/projects/ProjectsView";
import { useMediaQuery } from "../views/projects/useVirtualRows";
import { SettingsView } from "../views/settings/SettingsView";
import { PortsView } from "../views/ports/PortsView";
import { ScanView } from "../views/scan/ScanView";
import { handleAppAction } from "./appAction";
import { EventsLostBanner, SessionGate } from "./ConnectionNotice";
import { NotFoundView } from "./NotFoundView";
import { installOverscrollGuard } from "./overscroll";
import { RunLogToggle, useRunLogSpace } from "./RunLogToggle";
import { Sidebar } from "./Sidebar";
import { TitleBarDragStrip } from "./TitleBarDragStrip";

export function useSettings() {
  return useQuery({ queryKey: keys.settings(), queryFn: api.getSettings, staleTime: 60_000 });
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/projects" replace />} />
      <Route path="/dashboard" element={<DashboardView />} />
      <Route path="/projects" element={<ProjectsView />} />
      <Route path="/projects/:id" element={<ProjectDetailView />} />
      <Route path="/notes" element={<NotesView />} />
      <Route path="/scan" element={<ScanView />} />
      <Route path="/ports" element={<PortsView />} />
      <Route path="/ai-config" element={<AgentOverviewView />} />
      <Route path="/settings" element={<SettingsView />} />
      <Route path="*" element={<NotFoundView />} />
    </Routes>
  );
}

/** The main window's page: the shell, or the not-connected message when the bridge refuses this page. */
export function AppShell() {
  return (
    <SessionGate>
      <ShellFrame />
    </SessionGate>
  );
}

// Where the sidebar shows only its icons.
const NARROW_WINDOW = "(max-width: 899px)";

// A subscription being made, ended by the returned cleanup even when it
// completes only after it.
function whileMounted(pending: Promise<() => void>): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  pending.then((unlisten) => (gone ? unlisten() : (stop = unlisten))).catch(() => undefined);
  return () => {
    gone = true;
    stop?.();
  };
}

function ShellFrame() {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const { data: settings } = useSettings();
  const [collapsed, setCollapsed] = useState(false);
  // A narrow window (tiled beside another) shows only the sidebar's icons,
  // whatever the stored choice, which it leaves alone.
  const narrow = useMediaQuery(NARROW_WINDOW);
  const scroller = useRef<HTMLDivElement>(null);
  const runningProjects = useRunningProjectIds();
  const runLogSpace = useRunLogSpace();

  useEffect(() => {
    void initRunStore({
      onRunChanged: (projectId) => {
        void queryClient.invalidateQueries({ queryKey: keys.runningProjectIds() });
        void queryClient.invalidateQueries({ queryKey: keys.commandRuns(projectId) });
      },
    }).catch(() => undefined);
  }, [queryClient]);

  const storedCollapsed = settings?.sidebarCollapsed;
  useEffect(() => {
    if (storedCollapsed !== undefined) setCollapsed(storedCollapsed === "true");
  }, [storedCollapsed]);

  const language = settings?.language;
  useEffect(() => {
    if (isLanguage(language)) applyLanguage(language);
  }, [language]);

  // `undefined` until the settings arrive: the stored theme stays until then.
  const theme = settings === undefined ? undefined : normalizeTheme(settings.theme);
  useEffect(() => {
    if (theme !== undefined) applyTheme(theme);
  }, [theme]);
  useEffect(() => {
    if (theme === undefined) return undefined;
    return followMainGlass(theme);
  }, [theme]);

  // Subscribed once for the life of the page: resubscribing on every
  // navigation would leave gaps in which an action is lost.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  useEffect(
    () =>
      whileMounted(
        listen<AppAction>("app-action", (event) => {
          void handleAppAction(event.payload, {
            navigate: (route) => navigateRef.current(route),
            getProject: api.getProject,
            resume: (project) =>
              resumeProject(project).finally(() => {
                // A work session began: every view's last-worked time moved.
                void queryClient.invalidateQueries({ queryKey: keys.projects() });
                void queryClient.invalidateQueries({ queryKey: keys.project(project.id) });
              }),
            refreshTrayMenu: api.refreshTrayMenu,
          });
        }),
      ),
    [queryClient],
  );
  useEffect(() => whileMounted(answerPageFrameWaits()), []);

  useEffect(() => (scroller.current ? installOverscrollGuard(scroller.current) : undefined), []);
  useEffect(prepareDateTimeFormat, []);

  const toggleCollapsed = () => {
    const previous = collapsed;
    const next = !previous;
    setCollapsed(next);
    const previousText = queryClient.getQueryData<Settings>(keys.settings())?.sidebarCollapsed;
    queryClient.setQueryData<Settings>(keys.settings(), (old) => ({ ...(old ?? {}), sidebarCollapsed: String(next) }));
    api.setSetting("sidebarCollapsed", String(next)).catch(() => {
      setCollapsed(previous);
      queryClient.setQueryData<Settings>(keys.settings(), (old) => {
        const restored = { ...(old ?? {}) };
        if (previousText === undefined) delete restored.sidebarCollapsed;
        else restored.sidebarCollapsed = previousText;
        return restored;
      });
    });
  };

  return (
    <div className="app-shell">
      <Sidebar collapsed={collapsed || narrow} onToggle={narrow ? undefined : toggleCollapsed} runningCount={runningProjects.size} />
      <main className="app-content">
        <TitleBarDragStrip className="content-drag" />
        <RunLogToggle />
        <EventsLostBanner />
        {/* The view ends above the run log's pill or drawer, so that they cover none of its controls. */}
        <div ref={scroller} className={cx("content-scroll", runLogSpace && `content-scroll-above-${runLogSpace}`)}>
          <AppRoutes />
        </div>
        <RunLogDrawer />
      </main>
      <ConfirmDialogView />
    </div>
  );
}
