// The "Work Sessions" tab: the open session, ending it with notes, and the ended ones.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import type { WorkSession } from "../../../bridge/types";
import { ChevronDownIcon, ChevronRightIcon } from "../../../components/icons";
import { Button, Card, EmptyState, FieldLabel, SectionHeading, Spinner, TextArea } from "../../../components/primitives";
import { formatDateTime } from "../../../lib/format";
import type { ProjectTabProps } from "../projectTabs";
import { splitSessions } from "./tabText";
import "./tabs.css";

function EndedSession({ session, expanded, onToggle }: { session: WorkSession; expanded: boolean; onToggle: () => void }) {
  const { t } = useTranslation();
  return (
    <Card className="detail-card tab-lines ended-session" data-session-id={session.id}>
      <div className="muted">
        {formatDateTime(session.startedAt)} - {formatDateTime(session.endedAt)}
      </div>
      {session.summary && <div className="tab-pre session-summary">{session.summary}</div>}
      {session.nextAction && <div className="text-accent session-next">{t("sessions.next", { text: session.nextAction })}</div>}
      {session.gitDiffSummary && (
        <>
          <button type="button" className="tab-toggle" onClick={onToggle}>
            {expanded ? <ChevronDownIcon size={12} /> : <ChevronRightIcon size={12} />}
            {t("sessions.diff")}
          </button>
          {expanded && <pre className="tab-output">{session.gitDiffSummary}</pre>}
        </>
      )}
    </Card>
  );
}

export function SessionsTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [summary, setSummary] = useState("");
  const [nextAction, setNextAction] = useState("");
  const [expanded, setExpanded] = useState<number | null>(null);
  const [ending, setEnding] = useState(false);
  const sessions = useQuery({ queryKey: keys.sessions(project.id), queryFn: () => api.listWorkSessions(project.id) });

  if (sessions.isPending)
    return (
      <div className="tab-spinner">
        <Spinner />
      </div>
    );
  const { active, ended } = splitSessions(sessions.data ?? []);

  const end = async (session: WorkSession) => {
    setEnding(true);
    try {
      // Ending never fails for want of a diff summary.
      const diff = (await api.getGitDiffSummary(project.localPath).catch(() => null)) ?? "";
      await api.endWorkSession(session.id, summary, nextAction, diff);
      await queryClient.invalidateQueries({ queryKey: keys.sessions(project.id) });
      setSummary("");
      setNextAction("");
    } catch {
      // A failure keeps the typed texts.
    } finally {
      setEnding(false);
    }
  };

  return (
    <div className="tab-section sessions-tab">
      <SectionHeading>{t("sessions.title")}</SectionHeading>
      {active && (
        <Card className="detail-card tab-lines session-active" data-session-id={active.id}>
          <div className="tab-head">
            <span className="text-accent">{t("sessions.active")}</span>
            <span className="muted">{t("sessions.started", { date: formatDateTime(active.startedAt) })}</span>
          </div>
          <FieldLabel htmlFor="session-summary">{t("sessions.summary")}</FieldLabel>
          <TextArea id="session-summary" value={summary} onChange={(e) => setSummary(e.target.value)} />
          <FieldLabel htmlFor="session-next">{t("sessions.nextAction")}</FieldLabel>
          <TextArea id="session-next" value={nextAction} onChange={(e) => setNextAction(e.target.value)} />
          <div>
            <Button size="sm" variant="accent" disabled={ending} onClick={() => void end(active)}>
              {ending && <Spinner size={12} />}
              {t("sessions.end")}
            </Button>
          </div>
        </Card>
      )}
      {ended.map((session) => (
        <EndedSession
          key={session.id}
          session={session}
          expanded={expanded === session.id}
          onToggle={() => setExpanded((id) => (id === session.id ? null : session.id))}
        />
      ))}
      {!active && ended.length === 0 && <EmptyState title={t("sessions.empty")} description={t("sessions.emptyDesc")} />}
    </div>
  );
}
