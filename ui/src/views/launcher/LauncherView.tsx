// The whole page of the launcher window: search, pick, act.
import { useEffect, useId, useMemo, useRef, useState, type ComponentType, type KeyboardEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../bridge/commands";
import { listen } from "../../bridge/bridge";
import { setGlassEffect } from "../../bridge/services";
import type { Project } from "../../bridge/types";
import { BookOpenIcon, BranchIcon, CloseIcon, CodeIcon, GlobeIcon, PlayIcon, SearchIcon, StickyNoteIcon, TerminalIcon } from "../../components/icons";
import { tabStops } from "../../components/dialogFocus";
import { Button, Spinner, cx } from "../../components/primitives";
import { applyLanguage, isLanguage } from "../../i18n";
import { formatRelative } from "../../lib/format";
import { markdownToPlainText } from "../../lib/plainText";
import { githubPage } from "../../lib/webRemote";
import { webPort } from "../../runs/webPort";
import { THEME_STORAGE_KEY, applyTheme, isDarkTheme, launcherGlass, normalizeTheme } from "../../theme/theme";
import { writeCachedSetting } from "../settings/settingsCache";
import { errorText, launcherActionKeys, runLauncherAction, type LauncherActionKey } from "./actions";
import { clampSelection, filterLauncherProjects } from "./filter";
import { LauncherShortcuts } from "./LauncherShortcuts";
import { launcherWheelGuard } from "./wheelGuard";
import "./launcher.css";

const actionIcons: Record<LauncherActionKey, ComponentType<{ size?: number }>> = {
  resume: PlayIcon,
  editor: CodeIcon,
  terminal: TerminalIcon,
  github: BranchIcon,
  localhost: GlobeIcon,
  notes: StickyNoteIcon,
  readme: BookOpenIcon,
};

const closeLauncher = () => void api.closeLauncher().catch(() => undefined);

export function LauncherView() {
  const { t } = useTranslation();
  const [query, setQuery] = useState("");
  const [selection, setSelection] = useState(0);
  const [busyAction, setBusyAction] = useState<LauncherActionKey | null>(null);
  const [error, setError] = useState("");
  const search = useRef<HTMLInputElement>(null);
  const listId = useId();
  const rowId = (projectId: number) => `${listId}-${projectId}`;

  const projectsQuery = useQuery({ queryKey: keys.projects(), queryFn: api.listProjects });
  // The language and theme chosen in Settings, also when they changed while the launcher was hidden.
  const settings = useQuery({ queryKey: keys.settings(), queryFn: api.getSettings }).data;
  const language = settings?.language;
  useEffect(() => {
    if (isLanguage(language)) applyLanguage(language);
  }, [language]);
  const theme = settings === undefined ? undefined : normalizeTheme(settings.theme);
  useEffect(() => {
    if (theme === undefined) return;
    applyTheme(theme);
    void setGlassEffect("launcher", launcherGlass(isDarkTheme(theme))).catch(() => undefined);
  }, [theme]);
  const filtered = useMemo(() => filterLauncherProjects(projectsQuery.data ?? [], query), [projectsQuery.data, query]);
  const count = filtered.length;
  useEffect(() => setSelection((s) => clampSelection(s, count)), [count]);
  const selected: Project | undefined = filtered[selection];

  const portsQuery = useQuery({
    queryKey: keys.projectPorts(selected?.id ?? -1),
    queryFn: () => api.listProjectPorts(selected!.id),
    enabled: selected !== undefined,
  });
  const hasPort = webPort(portsQuery.data) !== undefined;

  const queryClient = useQueryClient();

  useEffect(() => {
    // The latest show the page has reset itself for. The window keeps what
    // is typed after a show until the page, reset for it and its search
    // field focused, says so; its answer names the latest show, which may
    // be one the page has not heard of.
    let handled = 0;
    let gone = false;
    const ready = (show?: number) =>
      void api
        .launcherReady(show)
        .then((latest) => {
          if (!gone && latest > handled) reset(latest);
        })
        .catch(() => undefined);
    const reset = (show?: number) => {
      if (show !== undefined) handled = show;
      setQuery("");
      setError("");
      setSelection(0);
      requestAnimationFrame(() => {
        search.current?.focus();
        ready(show);
      });
    };
    reset();
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      closeLauncher();
    };
    const onWheel = launcherWheelGuard;
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("wheel", onWheel, { capture: true, passive: false });
    // The main window stores the theme it applies: a change made there while
    // the launcher is open reaches it at once. It is stored before the main
    // window's setting is saved, so the launcher takes the stored value
    // itself; a read of the settings under way would bring the older back.
    const onStorage = (event: StorageEvent) => {
      if (event.key !== THEME_STORAGE_KEY || event.newValue === null) return;
      const stored = event.newValue;
      void queryClient.cancelQueries({ queryKey: keys.settings() }).then(() => writeCachedSetting(queryClient, "theme", stored));
    };
    window.addEventListener("storage", onStorage);
    let stop: (() => void) | null = null;
    // The page lives as long as the app: without this, projects registered
    // since it started would never show.
    const opened = (event: { payload: { show?: unknown } | null }) => {
      const show = Number(event.payload?.show);
      if (show > handled) reset(show);
      void queryClient.invalidateQueries({ queryKey: keys.projects() });
      void queryClient.invalidateQueries({ queryKey: keys.settings() });
    };
    listen<{ show?: unknown } | null>("launcher-opened", opened)
      .then((unlisten) => {
        if (gone) return unlisten();
        stop = unlisten;
        // A show before the page listened sent its event to nobody.
        ready();
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      stop?.();
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("wheel", onWheel, true);
      window.removeEventListener("storage", onStorage);
    };
  }, [queryClient]);

  const run = async (key: LauncherActionKey, project: Project) => {
    setBusyAction(key);
    setError("");
    try {
      await runLauncherAction(key, project);
      closeLauncher();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusyAction(null);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelection((s) => clampSelection(s + 1, count));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelection((s) => Math.max(s - 1, 0));
    } else if (event.key === "Enter" && selected && !(event.target instanceof HTMLButtonElement)) {
      // A focused button keeps Enter for itself.
      event.preventDefault();
      void run("resume", selected);
    } else if (event.key === "Tab") {
      // Tab goes round the launcher's own controls, never out to the page's body.
      const stops = tabStops(event.currentTarget);
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const wrapTo = event.shiftKey ? (at <= 0 ? stops.at(-1) : null) : at === stops.length - 1 ? stops[0] : null;
      if (!wrapTo) return;
      event.preventDefault();
      wrapTo.focus();
    }
  };

  const summary = selected ? markdownToPlainText(selected.description ?? "") || selected.framework || selected.localPath : "";

  return (
    <main className="launcher-shell glass launcher-root" data-view="launcher" onKeyDown={onKeyDown}>
      <div className="launcher-header">
        <SearchIcon size={18} className="launcher-muted" />
        <input
          ref={search}
          className="launcher-search"
          value={query}
          placeholder={t("launcher.search")}
          role="combobox"
          aria-label={t("launcher.search")}
          aria-expanded={count > 0}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={selected ? rowId(selected.id) : undefined}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelection(0);
          }}
        />
        <span className="launcher-esc">ESC</span>
        <button type="button" className="launcher-close" aria-label={t("launcher.close")} onClick={closeLauncher}>
          <CloseIcon size={16} />
        </button>
      </div>
      <div className="launcher-body">
        <div className="launcher-list launcher-scroll-region" data-launcher-scroll="" role="region" tabIndex={0} aria-label={t("nav.projects")}>
          {projectsQuery.isPending ? (
            <div className="launcher-center">
              <Spinner />
            </div>
          ) : count === 0 ? (
            <div className="launcher-center launcher-muted">{t("launcher.empty")}</div>
          ) : (
            <div id={listId} role="listbox" aria-label={t("nav.projects")}>
              {filtered.map((project, index) => (
                <div
                  key={project.id}
                  id={rowId(project.id)}
                  role="option"
                  className={cx("launcher-row", index === selection && "launcher-row-selected")}
                  data-project-id={project.id}
                  aria-selected={index === selection}
                  onMouseEnter={() => setSelection(index)}
                  onClick={() => setSelection(index)}
                  onDoubleClick={() => void run("resume", project)}>
                  <div className="launcher-row-text">
                    <div className="launcher-row-name">{project.name}</div>
                    <div className="launcher-row-path">{project.localPath}</div>
                  </div>
                  <span className="launcher-row-time">{formatRelative(project.lastWorkedAt)}</span>
                </div>
              ))}
            </div>
          )}
        </div>
        <div className="launcher-detail launcher-scroll-region" data-launcher-scroll="">
          {selected && (
            <>
              <div className="launcher-detail-name">{selected.name}</div>
              <div className="launcher-detail-summary">{summary}</div>
              <div className="launcher-actions">
                {launcherActionKeys.map((key) => {
                  const Icon = actionIcons[key];
                  const unavailable = (key === "github" && !githubPage(selected.githubUrl)) || (key === "localhost" && !hasPort);
                  return (
                    <Button
                      key={key}
                      size="sm"
                      variant={key === "resume" ? "accent" : "ghost"}
                      className="launcher-action"
                      data-action={key}
                      disabled={busyAction !== null || unavailable}
                      onClick={() => void run(key, selected)}>
                      {busyAction === key ? <Spinner size={14} /> : <Icon size={14} />}
                      {t(`launcher.${key}`)}
                    </Button>
                  );
                })}
              </div>
              {error && (
                <div className="launcher-error" role="alert">
                  {error}
                </div>
              )}
            </>
          )}
        </div>
      </div>
      <div className="launcher-footer">
        <span>{t("launcher.hint")}</span>
        <LauncherShortcuts />
      </div>
    </main>
  );
}
