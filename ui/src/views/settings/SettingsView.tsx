import { useEffect, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { keys } from "../../bridge/commands";
import { openDialog } from "../../bridge/services";
import { Button, Card, HelpTooltip, SectionHeading, Select, Spinner, TextInput } from "../../components/primitives";
import { applyLanguage, languageOptions } from "../../i18n";
import { EXAMPLE_PROJECTS_FOLDER, TERMINAL_APPS, useHomePath } from "../../platform/linuxTerms";
import { useSettings } from "../../shell/AppShell";
import { FolderIcon } from "../icons";
import { LauncherShortcuts } from "../launcher/LauncherShortcuts";
import { agentToolsText, selectedAgentTools, ToolChoiceList } from "./agentTools";
import { BackupSection, useAppVersion } from "./BackupSection";
import { NoteCategoriesEditor } from "./NoteCategoriesEditor";
import { storeSetting, writeCachedSetting } from "./settingsCache";
import "../views.css";
import "./settings.css";

function Row({ label, help, children }: { label: string; help?: string; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-label">
        {label}
        {help && <HelpTooltip text={help} />}
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

/** The terminals Linux can start, and a stored name it cannot (from another desktop's backup) as it stands. */
function terminalChoices(stored: string | undefined) {
  if (!stored || TERMINAL_APPS.some((app) => app.value === stored)) return TERMINAL_APPS;
  return [...TERMINAL_APPS, { value: stored, label: stored }];
}

function Section({ title, description, aside, children }: { title: string; description?: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-section">
      <div className="settings-section-head">
        <SectionHeading>{title}</SectionHeading>
        {aside}
      </div>
      <Card className="settings-card">
        {description && <div className="muted settings-card-desc">{description}</div>}
        {children}
      </Card>
    </section>
  );
}

/**
 * Stores one text setting from a field that changes on every keystroke: the
 * field keeps what was typed, stores run one at a time, and the last text is
 * the one that ends up stored.
 */
function useTypedSetting(key: string, stored: string) {
  const queryClient = useQueryClient();
  const [draft, setDraft] = useState<string | null>(null);
  const writer = useRef<{ running: boolean; next: string | null }>({ running: false, next: null });
  useEffect(() => {
    if (draft !== null && draft === stored && !writer.current.running) setDraft(null);
  }, [draft, stored]);
  const write = (value: string) => {
    setDraft(value);
    writer.current.next = value;
    if (writer.current.running) return;
    writer.current.running = true;
    void (async () => {
      while (writer.current.next !== null) {
        const text = writer.current.next;
        writer.current.next = null;
        await storeSetting(queryClient, key, text);
      }
      writer.current.running = false;
    })();
  };
  return { value: draft ?? stored, write };
}

export function SettingsView() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const settingsQuery = useSettings();
  const version = useAppVersion();
  const settings = settingsQuery.data ?? {};
  const projectDir = useTypedSetting("defaultProjectDir", settings.defaultProjectDir ?? "");
  const projectsFolder = useHomePath(EXAMPLE_PROJECTS_FOLDER);

  if (settingsQuery.isLoading)
    return (
      <div className="settings-loading" data-view="settings">
        <Spinner size={24} />
      </div>
    );

  const store = (key: string, value: string) => void storeSetting(queryClient, key, value);
  const storeAtOnce = (key: string, value: string) => {
    writeCachedSetting(queryClient, key, value);
    store(key, value);
  };
  const chosenTools = new Set<string>(selectedAgentTools(settings.aiConfigTools));
  const storeTools = (chosen: ReadonlySet<string>) => {
    storeAtOnce("aiConfigTools", agentToolsText(chosen));
    void queryClient.invalidateQueries({ queryKey: keys.projectAiConfigOverview() });
  };
  const toggleTool = (tool: string) => {
    const next = new Set(chosenTools);
    if (next.has(tool)) next.delete(tool);
    else next.add(tool);
    storeTools(next);
  };
  const chooseDirectory = async () => {
    try {
      const path = await openDialog({ directory: true });
      if (typeof path === "string" && path !== "") projectDir.write(path);
    } catch {
      // No dialog: nothing is stored.
    }
  };
  const flag = (key: string) => (settings[key] ?? "true") === "true";

  return (
    <div className="settings-page" data-view="settings">
      <h1 className="page-title">
        {t("settings.title")}
        <HelpTooltip text={t("settings.help")} />
      </h1>

      <Section title={t("settings.general")}>
        <Row label={t("settings.language")} help={t("settings.languageHelp")}>
          <Select
            name="language"
            aria-label={t("settings.language")}
            value={settings.language ?? "en"}
            onChange={(e) => {
              applyLanguage(e.target.value);
              storeAtOnce("language", e.target.value);
            }}>
            {languageOptions.map((o) => (
              <option key={o.code} value={o.code}>
                {o.label}
              </option>
            ))}
          </Select>
        </Row>
        <Row label={t("settings.defaultEditor")} help={t("settings.defaultEditorHelp")}>
          <Select
            name="defaultEditor"
            aria-label={t("settings.defaultEditor")}
            value={settings.defaultEditor ?? "vscode"}
            onChange={(e) => store("defaultEditor", e.target.value)}>
            <option value="zed">Zed</option>
            <option value="cursor">Cursor</option>
            <option value="vscode">VS Code</option>
          </Select>
        </Row>
        <Row label={t("settings.theme")} help={t("settings.themeHelp")}>
          <Select
            name="theme"
            aria-label={t("settings.theme")}
            value={settings.theme ?? "system"}
            onChange={(e) => storeAtOnce("theme", e.target.value)}>
            <option value="system">{t("settings.themeSystem")}</option>
            <option value="light">{t("settings.themeLight")}</option>
            <option value="dark">{t("settings.themeDark")}</option>
          </Select>
        </Row>
        <Row label={t("settings.terminalApp")} help={t("settings.terminalAppHelp")}>
          <Select
            name="terminalApp"
            aria-label={t("settings.terminalApp")}
            value={settings.terminalApp ?? "Terminal"}
            onChange={(e) => store("terminalApp", e.target.value)}>
            {terminalChoices(settings.terminalApp).map((app) => (
              <option key={app.value} value={app.value}>
                {app.label}
              </option>
            ))}
          </Select>
        </Row>
        <Row label={t("settings.defaultProjectDir")} help={t("settings.defaultProjectDirHelp")}>
          <div className="settings-dir">
            <TextInput
              name="defaultProjectDir"
              aria-label={t("settings.defaultProjectDir")}
              value={projectDir.value}
              placeholder={projectsFolder}
              onChange={(e) => projectDir.write(e.target.value)}
            />
            <Button size="sm" onClick={() => void chooseDirectory()}>
              <FolderIcon size={12} />
              {t("settings.choose")}
            </Button>
          </div>
        </Row>
      </Section>

      <Section title={t("settings.noteCategories")} description={t("settings.noteCategoriesDesc")}>
        <NoteCategoriesEditor stored={settings.noteCategories} />
      </Section>

      <Section title={t("settings.resumeBehavior")}>
        {(
          [
            ["openBrowserOnResume", "settings.openBrowser", "settings.openBrowserHelp"],
            ["openEditorOnResume", "settings.openEditor", "settings.openEditorHelp"],
          ] as const
        ).map(([key, label, help]) => (
          <div key={key} className="settings-check">
            <label>
              <input type="checkbox" checked={flag(key)} onChange={(e) => store(key, String(e.target.checked))} />
              {t(label)}
            </label>
            <HelpTooltip text={t(help)} />
          </div>
        ))}
      </Section>

      <Section title={t("settings.backup")} description={t("settings.backupDesc")}>
        <BackupSection />
      </Section>

      <Section
        title={t("settings.aiConfigMonitoring")}
        description={t("settings.aiConfigMonitoringDesc")}
        aside={
          <div className="settings-aside">
            <Button size="sm" variant="ghost" onClick={() => storeTools(new Set())}>
              {t("common.clear")}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => storeTools(new Set(ToolChoiceList))}>
              {t("settings.selectAll")}
            </Button>
          </div>
        }>
        <div className="settings-tools">
          {ToolChoiceList.map((tool) => (
            <label key={tool} className="settings-tool">
              <input type="checkbox" checked={chosenTools.has(tool)} onChange={() => toggleTool(tool)} />
              <span>
                <span className="settings-tool-name">{tool}</span>
                <span className="settings-tool-help">{t(`aiConfig.toolHelp.${tool}`)}</span>
              </span>
            </label>
          ))}
        </div>
      </Section>

      <Section title={t("settings.about")}>
        <Row label={t("settings.launcherShortcuts")} help={t("settings.launcherShortcutsHelp")}>
          <LauncherShortcuts />
        </Row>
        <Row label={t("settings.version")}>
          <span className="settings-version">{version.data ?? "—"}</span>
        </Row>
      </Section>
    </div>
  );
}
