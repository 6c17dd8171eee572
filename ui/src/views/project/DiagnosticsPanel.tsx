// The "Launch" tab: pre-launch diagnostics, run only on request.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/commands";
import type { DiagnosticItem } from "../../bridge/types";
import { Button, Card, SectionHeading, Spinner } from "../../components/primitives";
import { PlayIcon } from "../icons";
import { DiagnosticsList } from "./DiagnosticsList";
import type { ProjectTabProps } from "./projectTabs";

type PanelState = { phase: "idle" } | { phase: "running" } | { phase: "done"; items: DiagnosticItem[] } | { phase: "failed" };

export function DiagnosticsPanel({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<PanelState>({ phase: "idle" });
  const run = async () => {
    setState({ phase: "running" });
    try {
      setState({ phase: "done", items: await api.runDiagnostics(project.id) });
    } catch {
      setState({ phase: "failed" });
    }
  };
  return (
    <Card className="detail-card">
      <div className="detail-card-head">
        <SectionHeading>{t("detail.diagnostics")}</SectionHeading>
        <Button size="sm" variant="accent" disabled={state.phase === "running"} onClick={() => void run()}>
          {state.phase === "running" ? <Spinner size={12} /> : <PlayIcon size={12} />}
          {t("detail.runDiagnostics")}
        </Button>
      </div>
      <div className="muted detail-card-desc">{t("detail.diagnosticsDesc")}</div>
      {state.phase === "idle" && <div className="diagnostics-idle muted">{t("detail.diagnosticsIdle")}</div>}
      {state.phase === "running" && (
        <div className="diagnostics-idle muted">
          <Spinner /> {t("detail.diagnosticsRunning")}
        </div>
      )}
      {state.phase === "done" && <DiagnosticsList items={state.items} />}
      {state.phase === "failed" && <div className="form-error">{t("detail.diagnosticsError")}</div>}
    </Card>
  );
}
