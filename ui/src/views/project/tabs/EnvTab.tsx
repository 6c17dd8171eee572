// The "Env Vars" tab: the variable names the project needs, never their values.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import { confirmAction } from "../../../components/confirmDialog";
import { Modal } from "../../../components/Modal";
import { Badge, Button, Card, EmptyState, SectionHeading, Spinner, cx } from "../../../components/primitives";
import { FileIcon, RefreshIcon } from "../../icons";
import type { ProjectTabProps } from "../projectTabs";
import { errorText } from "./tabText";
import "./tabs.css";

export function EnvTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [error, setError] = useState<string | null>(null);
  const [generated, setGenerated] = useState<string | null>(null);
  const [busy, setBusy] = useState<"analyze" | "generate" | null>(null);
  // A failed read shows the empty state, not an error.
  const vars = useQuery({ queryKey: keys.envVars(project.id), queryFn: () => api.listProjectEnvVars(project.id).catch(() => []) });

  const reanalyze = async () => {
    setError(null);
    setBusy("analyze");
    try {
      const analysis = await api.analyzeProject(project.localPath);
      await api.syncEnvVars(project.id, analysis.envVars);
      await queryClient.invalidateQueries({ queryKey: keys.envVars(project.id) });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const generate = async () => {
    if (!(await confirmAction(t("env.overwriteTitle"), t("env.overwrite")))) return;
    setError(null);
    setBusy("generate");
    try {
      const text = await api.generateEnvExample(project.localPath);
      setError(null);
      setGenerated(text);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const list = vars.data ?? [];
  return (
    <div className="tab-section env-tab">
      <div className="tab-head">
        <SectionHeading>{t("env.title")}</SectionHeading>
        <div className="tab-head-actions">
          <Button size="sm" variant="outline" disabled={busy === "analyze"} onClick={() => void reanalyze()}>
            {busy === "analyze" ? <Spinner size={12} /> : <RefreshIcon size={12} />}
            {t("env.reanalyze")}
          </Button>
          <Button size="sm" variant="outline" disabled={busy === "generate"} onClick={() => void generate()}>
            {busy === "generate" ? <Spinner size={12} /> : <FileIcon size={12} />}
            {t("env.generate")}
          </Button>
        </div>
      </div>
      <div className="muted">{t("env.description")}</div>
      {error !== null && (
        <Card className="tab-error-banner" role="alert">
          {error}
        </Card>
      )}
      {vars.isPending ? (
        <div className="tab-spinner">
          <Spinner />
        </div>
      ) : list.length === 0 ? (
        <EmptyState title={t("env.empty")} description={t("env.emptyDesc")} />
      ) : (
        <Card className="tab-table-card">
          <table className="tab-table">
            <thead>
              <tr>
                <th>{t("env.variable")}</th>
                <th>{t("common.required")}</th>
                <th>{t("env.set")}</th>
                <th>{t("env.source")}</th>
              </tr>
            </thead>
            <tbody>
              {list.map((v) => (
                <tr key={v.id} data-env-key={v.key}>
                  <td>
                    <code className="tab-code">{v.key}</code>
                  </td>
                  <td>
                    <Badge className={cx(v.required && "tone-warning")}>{t(v.required ? "common.required" : "common.optional")}</Badge>
                  </td>
                  <td>{v.isSet ? <span className="text-accent">✓</span> : <span className="text-error">✗</span>}</td>
                  <td className="muted">{v.source}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Card>
      )}
      <Modal open={generated !== null} wide onClose={() => setGenerated(null)} title={t("env.generated")}>
        <pre className="tab-output tab-output-screen env-example">{generated}</pre>
      </Modal>
    </div>
  );
}
