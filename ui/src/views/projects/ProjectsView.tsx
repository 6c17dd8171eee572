import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useSearchParams } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { Id, Project, ProjectAnalysis } from "../../bridge/types";
import { openDialog } from "../../bridge/services";
import { Button, EmptyState, HelpTooltip, Select, Spinner, TextInput, cx } from "../../components/primitives";
import { useResumeOutcome } from "../../runs/resumeOutcome";
import { useRunActions } from "../../runs/useRunActions";
import { useSettings } from "../../shell/AppShell";
import { windowFrame } from "../../shell/windowFrame";
import { FolderIcon, GridIcon, ListIcon, PlusIcon, RefreshIcon, SearchIcon, SortIcon } from "../icons";
import { errorText } from "../errors";
import { stopProject } from "../project/stopProject";
import { writeSettingOptimistically } from "../settings/settingsCache";
import { useLatest } from "../useLatest";
import { AnalysisModal, ManualProjectModal, emptyManualForm, type ManualForm } from "./AddProjectModals";
import { ProjectCard, ProjectRow, projectItemTexts, type ProjectItemHandlers } from "./ProjectItems";
import {
  collectTags,
  filterProjects,
  isProjectSort,
  isProjectView,
  rescanMessage,
  sortProjects,
  type ProjectSort,
  type ProjectView,
  type StatusFilter,
} from "./projectList";
import { useMinWidth, useVirtualRows } from "./useVirtualRows";
import "../views.css";
import "./projects.css";

interface Banner {
  ok: boolean;
  text: string;
  runId?: Id | null;
}

/** A banner that clears itself `ms` after it is set. */
function useTimedBanner() {
  const [banner, setBanner] = useState<Banner | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const show = useCallback((next: Banner | null) => setBanner(next), []);
  const clearAfter = useCallback((ms: number) => {
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setBanner(null), ms);
  }, []);
  return { banner, show, clearAfter };
}

const statusChips: ReadonlyArray<[StatusFilter, string]> = [
  ["all", "common.all"],
  ["active", "projects.statusActive"],
  ["inactive", "projects.statusInactive"],
];

interface RowFlags {
  running: boolean;
  resuming: boolean;
  stopping: boolean;
}

interface ProjectListProps {
  projects: Project[];
  view: ProjectView;
  flags: Map<number, RowFlags>;
  handlers: ProjectItemHandlers;
}

const noFlags: RowFlags = { running: false, resuming: false, stopping: false };

// Cards and rows have fixed heights so that only those in view are drawn.
const CARD_HEIGHT = 164;
const GRID_GAP = 16;
const ROW_HEIGHT = 52;

const ProjectList = memo(function ProjectList({ projects, view, flags, handlers }: ProjectListProps) {
  const { t } = useTranslation();
  // Changing the language gives a new `t`, so the list is drawn anew with the new texts.
  const texts = useMemo(() => projectItemTexts(t), [t]);
  const scroller = useRef<HTMLDivElement>(null);
  const columns = useMinWidth(1280) ? 3 : 2;
  const grid = view === "grid";
  const rows = grid ? Math.ceil(projects.length / columns) : projects.length;
  const win = useVirtualRows(scroller, rows, grid ? CARD_HEIGHT + GRID_GAP : ROW_HEIGHT);
  const item = (p: Project) => ({ project: p, texts, handlers, ...(flags.get(p.id) ?? noFlags) });
  if (grid) {
    const shown = projects.slice(win.start * columns, win.end * columns);
    return (
      <div ref={scroller} className="projects-scroll">
        <div
          className="projects-grid"
          style={{ paddingTop: win.padTop, paddingBottom: win.padBottom, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
          {shown.map((p) => (
            <ProjectCard key={p.id} {...item(p)} />
          ))}
        </div>
      </div>
    );
  }
  const shown = projects.slice(win.start, win.end);
  return (
    <div ref={scroller} className="project-table table-block app-table-scroll">
      <div className="table-block-inner">
        <div className="project-table-header project-list-table-header">
          <div>{t("projects.colName")}</div>
          <div>{t("projects.colStatus")}</div>
          <div>{t("projects.colStack")}</div>
          <div>{t("projects.colTags")}</div>
          <div className="project-row-action">{t("projects.colAction")}</div>
        </div>
        <div className="project-table-body" style={{ paddingTop: win.padTop, paddingBottom: win.padBottom }}>
          {shown.map((p) => (
            <ProjectRow key={p.id} {...item(p)} />
          ))}
        </div>
      </div>
    </div>
  );
});

export function ProjectsView() {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const runs = useRunActions();
  const projectsQuery = useQuery({ queryKey: keys.projects(), queryFn: api.listProjects });
  const { data: settings } = useSettings();

  const [searchText, setSearchText] = useState("");
  const [statusFilter, setStatusFilter] = useState<StatusFilter>("all");
  const [tagFilter, setTagFilter] = useState<ReadonlySet<number>>(new Set());
  const [sort, setSort] = useState<ProjectSort>("lastWorkedAt");
  const [view, setView] = useState<ProjectView>("grid");

  const [manualOpen, setManualOpen] = useState(false);
  const [form, setForm] = useState<ManualForm>(emptyManualForm);
  const [saving, setSaving] = useState(false);
  const [manualError, setManualError] = useState<string | null>(null);

  const [analysis, setAnalysis] = useState<ProjectAnalysis | null>(null);
  const [analysisName, setAnalysisName] = useState("");
  const [analysisOpen, setAnalysisOpen] = useState(false);
  const [analyzing, setAnalyzing] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);
  const [addNotice, setAddNotice] = useState<string | null>(null);
  const [registering, setRegistering] = useState(false);

  const { banner, show: showBanner, clearAfter } = useTimedBanner();
  const shown = useResumeOutcome(banner ?? { ok: true, text: "" }, banner?.runId);
  const [resumingId, setResumingId] = useState<number | null>(null);
  const [stoppingId, setStoppingId] = useState<number | null>(null);
  const [rescanning, setRescanning] = useState(false);

  const storedView = settings?.projectListView;
  const storedSort = settings?.projectListSort;
  useEffect(() => {
    if (isProjectView(storedView)) setView(storedView);
  }, [storedView]);
  useEffect(() => {
    if (isProjectSort(storedSort)) setSort(storedSort);
  }, [storedSort]);

  const openManual = useCallback(() => {
    setForm(emptyManualForm);
    setManualError(null);
    setManualOpen(true);
  }, []);

  // "?add=manual" (the tray's add item) opens the form once and leaves the address.
  useEffect(() => {
    if (params.get("add") !== "manual") return;
    openManual();
    const rest = new URLSearchParams(params);
    rest.delete("add");
    setParams(rest, { replace: true });
  }, [params, setParams, openManual]);

  const projects = projectsQuery.data;
  const tags = useMemo(() => collectTags(projects ?? [], language), [projects, language]);
  const visible = useMemo(
    () => sortProjects(filterProjects(projects ?? [], { searchText, statusFilter, tagFilter }), sort, language),
    [projects, searchText, statusFilter, tagFilter, sort, language],
  );

  const changeRemembered = <T extends string>(key: string, value: T, current: T, apply: (v: T) => void) => {
    if (value === current) return;
    apply(value);
    void writeSettingOptimistically(queryClient, key, value).then((ok) => ok || apply(current));
  };

  const rescanAll = async () => {
    setRescanning(true);
    try {
      const summary = await api.rescanAllProjects();
      await queryClient.invalidateQueries({ queryKey: keys.projects() });
      showBanner({ ok: true, text: rescanMessage(summary.scanned, summary.updated, summary.skipped.length) });
    } catch (error) {
      showBanner({ ok: false, text: errorText(error) });
    } finally {
      setRescanning(false);
      clearAfter(5_000);
    }
  };

  const actions = useLatest({
    open: (project: Project) => navigate(`/projects/${project.id}`),
    resume: async (project: Project) => {
      setResumingId(project.id);
      try {
        const result = await runs.resume(project);
        showBanner({ ok: result.ok, text: result.message, runId: result.runId });
      } catch (error) {
        showBanner({ ok: false, text: errorText(error) });
      } finally {
        // The resume began a work session: the card's last-worked time moved.
        void queryClient.invalidateQueries({ queryKey: keys.projects() });
        setResumingId(null);
        clearAfter(4_000);
      }
    },
    stop: async (project: Project) => {
      setStoppingId(project.id);
      const message = await stopProject(runs.stop, project, queryClient);
      setStoppingId(null);
      if (message) {
        showBanner({ ok: false, text: message });
        clearAfter(8_000);
      }
    },
    toggleFavorite: (project: Project) => {
      const next = !project.isFavorite;
      const write = (value: boolean) =>
        queryClient.setQueryData<Project[]>(keys.projects(), (old) => old?.map((p) => (p.id === project.id ? { ...p, isFavorite: value } : p)));
      write(next);
      api.setProjectFavorite(project.id, next).catch(() => write(!next));
    },
  });
  const handlers = useMemo<ProjectItemHandlers>(
    () => ({
      open: (p) => actions.current.open(p),
      resume: (p) => void actions.current.resume(p),
      stop: (p) => void actions.current.stop(p),
      toggleFavorite: (p) => actions.current.toggleFavorite(p),
    }),
    [actions],
  );

  // The new project's page opens at once from the record just answered; the
  // project and the list catch up behind it instead of holding the page back.
  // That answer leaves the git flags unread: until the project is read, the
  // page claims no "Not a Git repository" of what may well be one.
  const showNewProject = (created: Project) => {
    queryClient.setQueryData(keys.project(created.id), { ...created, isGitRepository: true, hasGitRemote: true });
    void queryClient.invalidateQueries({ queryKey: keys.project(created.id) });
    void queryClient.invalidateQueries({ queryKey: keys.projects() });
    navigate(`/projects/${created.id}`);
  };

  const saveManual = async () => {
    const name = form.name.trim();
    const localPath = form.localPath.trim();
    if (name === "" || localPath === "") {
      setManualError("Name and local path are required.");
      return;
    }
    setSaving(true);
    setManualError(null);
    try {
      const created = await api.createProject({
        name,
        localPath,
        description: form.description.trim(),
        githubUrl: form.githubUrl.trim(),
        productionUrl: form.productionUrl.trim(),
      });
      showNewProject(created);
      setManualOpen(false);
      setForm(emptyManualForm);
    } catch (error) {
      setManualError(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  const addFolder = async () => {
    const defaultPath = settings?.defaultProjectDir;
    let path: string | null;
    try {
      path = await openDialog({ directory: true, ...(defaultPath ? { defaultPath } : {}) });
    } catch (error) {
      // No folder was picked, so nothing was analysed: the refusal is told as it is.
      setAddError(null);
      setAddNotice(errorText(error));
      return;
    }
    setAddNotice(null);
    if (typeof path !== "string" || path === "") return;
    setAddError(null);
    setAnalyzing(true);
    try {
      const result = await api.analyzeProject(path);
      setAnalysis(result);
      setAnalysisName(result.name);
      setAnalysisOpen(true);
    } catch (error) {
      setAddError(`Analysis error: ${errorText(error)}`);
    } finally {
      setAnalyzing(false);
    }
  };

  const closeAnalysis = useCallback(() => {
    setAnalysisOpen(false);
    setAnalysis(null);
  }, []);

  const registerAnalysis = async () => {
    if (!analysis) return;
    setRegistering(true);
    try {
      const name = analysisName.trim();
      const created = await api.registerAnalyzedProject({ ...analysis, name: name === "" ? analysis.name : name });
      closeAnalysis();
      showNewProject(created);
    } catch (error) {
      setAddError(`Registration error: ${errorText(error)}`);
    } finally {
      setRegistering(false);
    }
  };

  const toggleTag = (id: number) => {
    setTagFilter((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  };

  const shownList = visible;
  // Keyed by the flagged projects only, so the map (and the drawn list)
  // changes only when a flag does.
  const flagged = shownList.flatMap((p) => {
    const busy = runs.isBusy(p.id);
    const f = { id: p.id, running: runs.isRunning(p.id), resuming: resumingId === p.id || busy, stopping: stoppingId === p.id || busy };
    return f.running || f.resuming || f.stopping ? [f] : [];
  });
  const flagKey = JSON.stringify(flagged);
  const flags = useMemo(() => new Map((JSON.parse(flagKey) as Array<RowFlags & { id: number }>).map((f) => [f.id, f])), [flagKey]);

  let list;
  if (projectsQuery.isLoading) {
    list = (
      <div className="projects-loading">
        <Spinner size={24} />
      </div>
    );
  } else if (shownList.length === 0) {
    const searching = searchText !== "" || statusFilter !== "all";
    // In a browser (the app headless) no folder dialog can open: the page points to what works there.
    const noDialog = windowFrame() === "browser";
    list = (
      <EmptyState
        title={t("projects.emptyTitle")}
        description={
          searching
            ? t("projects.emptySearch")
            : noDialog
              ? t("projects.emptyAddNoDialog", { scan: t("nav.scan"), manual: t("projects.addManually") })
              : t("projects.emptyAdd")
        }
        action={
          !searching &&
          noDialog && (
            <Link className="btn btn-outline btn-sm" to="/scan">
              {t("nav.scan")}
            </Link>
          )
        }
      />
    );
  } else {
    list = <ProjectList projects={shownList} view={view} flags={flags} handlers={handlers} />;
  }

  return (
    <div className="projects-page" data-view="projects">
      <div className="projects-head">
        {banner && (
          <div className={cx("page-banner", shown.ok ? "page-banner-ok" : "page-banner-error")} role="status">
            {shown.text}
          </div>
        )}
        <div className="projects-header">
          <div>
            <h1 className="page-title">
              {t("projects.title")}
              <HelpTooltip text={t("projects.help")} />
            </h1>
            <div className="page-description">{t("projects.description")}</div>
          </div>
          <div className="projects-header-actions">
            {analyzing && <Spinner />}
            {addError && <span className="form-error">{addError}</span>}
            <Button
              size="sm"
              variant="outline"
              disabled={rescanning || !projects || projects.length === 0}
              title={t("projects.rescanAllTitle")}
              onClick={() => void rescanAll()}>
              {rescanning ? <Spinner size={12} /> : <RefreshIcon size={12} />}
              {t("projects.rescanAll")}
            </Button>
            <Button size="sm" variant="outline" disabled={analyzing} onClick={() => void addFolder()}>
              <FolderIcon size={12} />
              {t("projects.addFolder")}
            </Button>
            <Button size="sm" variant="primary" onClick={openManual}>
              <PlusIcon size={12} />
              {t("projects.addManually")}
            </Button>
          </div>
        </div>
        {addNotice && (
          <div className="form-notice projects-notice" role="status">
            {t("projects.noDialog", { reason: addNotice, scan: t("nav.scan"), manual: t("projects.addManually") })}{" "}
            <Link to="/scan">{t("nav.scan")}</Link>
          </div>
        )}
        <div className="projects-toolbar">
          <label className="projects-search">
            <SearchIcon size={14} />
            <TextInput
              type="search"
              value={searchText}
              placeholder={t("projects.searchPlaceholder")}
              aria-label={t("projects.searchPlaceholder")}
              onChange={(e) => setSearchText(e.target.value)}
            />
          </label>
          <div className="projects-sort glass-soft">
            <SortIcon size={14} />
            <Select
              value={sort}
              aria-label={t("projects.sortLastWorked")}
              onChange={(e) => isProjectSort(e.target.value) && changeRemembered("projectListSort", e.target.value, sort, setSort)}>
              <option value="lastWorkedAt">{t("projects.sortLastWorked")}</option>
              <option value="name">{t("projects.sortName")}</option>
              <option value="createdAt">{t("projects.sortCreated")}</option>
            </Select>
          </div>
          <div className="projects-view-switch" role="group" aria-label="Project view">
            <button
              type="button"
              aria-label={t("common.cardView")}
              title={t("common.cardView")}
              aria-pressed={view === "grid"}
              onClick={() => changeRemembered<ProjectView>("projectListView", "grid", view, setView)}>
              <GridIcon size={14} />
            </button>
            <button
              type="button"
              aria-label={t("common.listView")}
              title={t("common.listView")}
              aria-pressed={view === "list"}
              onClick={() => changeRemembered<ProjectView>("projectListView", "list", view, setView)}>
              <ListIcon size={14} />
            </button>
          </div>
        </div>
        <div className="projects-chips">
          {statusChips.map(([value, key]) => (
            <button
              key={value}
              type="button"
              className={cx("chip", statusFilter === value && "chip-accent")}
              aria-pressed={statusFilter === value}
              onClick={() => setStatusFilter(value)}>
              {t(key)}
            </button>
          ))}
          {tags.length > 0 && <span className="chips-divider" />}
          {tags.map((tag) => (
            <button
              key={tag.id}
              type="button"
              className={cx("chip", tagFilter.has(tag.id) && "chip-primary")}
              aria-pressed={tagFilter.has(tag.id)}
              onClick={() => toggleTag(tag.id)}>
              #{tag.name}
            </button>
          ))}
          {tagFilter.size > 0 && (
            <button type="button" className="chip chip-plain" onClick={() => setTagFilter(new Set())}>
              {t("common.clear")}
            </button>
          )}
        </div>
      </div>
      <div className="projects-list">{list}</div>
      <ManualProjectModal
        open={manualOpen}
        form={form}
        saving={saving}
        error={manualError}
        onChange={setForm}
        onClose={() => setManualOpen(false)}
        onSave={() => void saveManual()}
      />
      <AnalysisModal
        open={analysisOpen}
        analysis={analysis}
        name={analysisName}
        registering={registering}
        error={addError}
        onNameChange={setAnalysisName}
        onClose={closeAnalysis}
        onRegister={() => void registerAnalysis()}
      />
    </div>
  );
}
