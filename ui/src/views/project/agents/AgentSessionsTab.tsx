// The agent tools' chat sessions for this folder, with resume commands for the terminal or the clipboard.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../../bridge/commands";
import type { AgentSession, AgentSessionSource } from "../../../bridge/types";
import { SearchIcon, TerminalIcon } from "../../../components/icons";
import { Badge, Button, Card, EmptyState, SectionHeading, Spinner, TextInput, cx } from "../../../components/primitives";
import { formatDateTime } from "../../../lib/format";
import { ExternalLinkIcon, RefreshIcon } from "../../icons";
import { useOpen } from "../openFailure";
import type { ProjectTabProps } from "../projectTabs";
import { useGrowingCount } from "../useGrowingCount";
import { ChatIcon, CheckIcon, CopyIcon } from "./icons";
import { resumeCommand } from "./resumeCommand";
import { filterSessions } from "./sessionFilter";
import { useAgentSessions } from "./useAgentSessions";
import "./agents.css";

const copiedFor = 2000;

export function AgentSessionsTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const rootPath = project.localPath;
  const [search, setSearch] = useState("");
  const [tool, setTool] = useState("all");
  const { settings, sessions } = useAgentSessions(rootPath);
  const shown = useMemo(() => filterSessions(sessions.data?.sessions ?? [], tool, search), [sessions.data, tool, search]);
  // Long histories are drawn a batch at a time as the list is scrolled.
  const drawn = useGrowingCount(shown.length, { resetKey: `${tool}\n${search}` });

  if (settings.isPending || sessions.isPending) return <Spinner />;
  const terminalApp = settings.data?.terminalApp || "Terminal";

  return (
    <div className="agent-sessions-tab">
      <div className="agent-sessions-header">
        <div>
          <SectionHeading>{t("agentSessions.title")}</SectionHeading>
          <p className="muted">{t("agentSessions.description")}</p>
        </div>
        <Button variant="outline" onClick={() => void sessions.refetch()}>
          {sessions.isFetching ? <Spinner size={14} /> : <RefreshIcon size={14} />} {t("agentSessions.refresh")}
        </Button>
      </div>
      {sessions.isSuccess && (
        <div className="agent-sessions-sources">
          {sessions.data.sources.map((source) => (
            <button
              key={source.tool}
              type="button"
              data-tool={source.tool}
              className={cx("agent-sessions-source", tool === source.tool && "is-active")}
              onClick={() => setTool(source.tool)}>
              <span className="agent-sessions-source-tool">{source.tool}</span>
              <span className="agent-sessions-source-state">{sourceState(source, t)}</span>
            </button>
          ))}
        </div>
      )}
      <div className="agent-sessions-filters">
        <label className="agent-sessions-search">
          <SearchIcon size={14} />
          <TextInput value={search} placeholder={t("agentSessions.search")} onChange={(e) => setSearch(e.target.value)} />
        </label>
        <Button variant={tool === "all" ? "primary" : "outline"} onClick={() => setTool("all")}>
          {t("agentSessions.allTools")}
        </Button>
      </div>
      {sessions.isError ? (
        <EmptyState title={t("agentSessions.loadError")} description={t("agentSessions.loadErrorDesc")} />
      ) : shown.length === 0 ? (
        <EmptyState title={t("agentSessions.empty")} description={t("agentSessions.emptyDesc")} />
      ) : (
        <div className="agent-sessions-list">
          {shown.slice(0, drawn.count).map((session) => (
            <SessionCard key={`${session.tool}:${session.id}`} session={session} rootPath={rootPath} terminalApp={terminalApp} />
          ))}
          <div ref={drawn.endRef} className="agent-sessions-end" />
        </div>
      )}
    </div>
  );
}

function sourceState(source: AgentSessionSource, t: (key: string, options?: Record<string, unknown>) => string): string {
  switch (source.status) {
    case "available":
      return t("agentSessions.available", { count: source.count });
    case "unsupported":
      return t("agentSessions.unsupported");
    case "error":
      return t("agentSessions.error");
    default:
      return t("agentSessions.unavailable");
  }
}

// Memoised: drawing another batch leaves the cards already drawn alone.
const SessionCard = memo(function SessionCard({ session, rootPath, terminalApp }: { session: AgentSession; rootPath: string; terminalApp: string }) {
  const { t } = useTranslation();
  const open = useOpen();
  const command = resumeCommand(session.tool, session.id);
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const resume = (line: string) => {
    api.openTerminalWithCommand(rootPath, terminalApp, line).catch(() => window.alert(t("agentSessions.resumeError")));
  };
  const copy = (line: string) => {
    api.copyToClipboard(line).then(
      () => {
        setCopied(true);
        // The first copy's two seconds hold; a second copy within them does not extend them.
        if (timer.current === undefined) {
          timer.current = window.setTimeout(() => {
            timer.current = undefined;
            setCopied(false);
          }, copiedFor);
        }
      },
      () => undefined,
    );
  };

  return (
    <Card className="agent-session-card" data-session={`${session.tool}:${session.id}`}>
      <ChatIcon size={16} />
      <div className="agent-session-main">
        <div className="agent-session-meta">
          <Badge>{session.tool}</Badge>
          <span className="muted">{formatDateTime(session.updatedAt)}</span>
        </div>
        <div className="agent-session-title">{session.title}</div>
        {session.preview && session.preview !== session.title && <div className="agent-session-preview">{session.preview}</div>}
      </div>
      <div className="agent-session-actions">
        {command !== null && (
          <>
            <button
              type="button"
              className="icon-button"
              title={t("agentSessions.resumeInTerminal")}
              aria-label={t("agentSessions.resumeInTerminal")}
              onClick={() => resume(command)}>
              <TerminalIcon size={14} />
            </button>
            <button
              type="button"
              className="icon-button"
              title={t(copied ? "agentSessions.copied" : "agentSessions.copyCommand")}
              aria-label={t("agentSessions.copyCommand")}
              data-command={command}
              onClick={() => copy(command)}>
              {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
            </button>
          </>
        )}
        <button
          type="button"
          className="icon-button"
          title={t("agentSessions.openSource")}
          aria-label={t("agentSessions.openSource")}
          onClick={() => open(api.openInFinder(session.sourcePath))}>
          <ExternalLinkIcon size={14} />
        </button>
      </div>
    </Card>
  );
});
