// The "Deploy" tab: the project's deployment targets and running their deploy command.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import type { Deployment, DeploymentInput } from "../../../bridge/types";
import { confirmAction, confirmDeletion } from "../../../components/confirmDialog";
import { Modal } from "../../../components/Modal";
import { Button, Card, EmptyState, FieldLabel, SectionHeading, Select, Spinner, TextArea, TextInput } from "../../../components/primitives";
import { formatDateTime } from "../../../lib/format";
import { startRun } from "../../../runs/runStore";
import { ExternalLinkIcon, PencilIcon, PlayIcon, PlusIcon, TrashIcon } from "../../icons";
import { useOpen } from "../openFailure";
import type { ProjectTabProps } from "../projectTabs";
import { blankField, deployProviders } from "./tabText";
import "./tabs.css";

const emptyForm: DeploymentInput = { provider: "Vercel", productionUrl: "", stagingUrl: "", dashboardUrl: "", deployCommand: "", notes: "" };

function formOf(d: Deployment): DeploymentInput {
  return {
    provider: d.provider,
    productionUrl: d.productionUrl,
    stagingUrl: d.stagingUrl,
    dashboardUrl: d.dashboardUrl,
    deployCommand: d.deployCommand,
    notes: d.notes,
  };
}

function DeploymentEditor({ projectId, editing, onClose }: { projectId: number; editing: Deployment | null; onClose: () => void }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [form, setForm] = useState<DeploymentInput>(() => (editing ? formOf(editing) : emptyForm));
  const [saving, setSaving] = useState(false);
  const set = (change: Partial<DeploymentInput>) => setForm((f) => ({ ...f, ...change }));
  const save = async () => {
    if (saving || blankField(form.provider)) return;
    setSaving(true);
    try {
      if (editing) await api.updateDeployment(editing.id, form);
      else await api.createDeployment(projectId, form);
      await queryClient.invalidateQueries({ queryKey: keys.deployments(projectId) });
      onClose();
    } catch {
      // A failed save keeps the editor open.
    } finally {
      setSaving(false);
    }
  };
  const fields: Array<[keyof DeploymentInput, string]> = [
    ["productionUrl", t("deploy.productionUrl")],
    ["stagingUrl", t("deploy.stagingUrl")],
    ["dashboardUrl", t("deploy.dashboardUrl")],
    ["deployCommand", t("deploy.command")],
  ];
  return (
    <Modal open onClose={onClose} title={t(editing ? "deploy.editTitle" : "deploy.addTitle")}>
      <div className="form-stack">
        <div className="form-field">
          <FieldLabel htmlFor="deploy-provider">{t("deploy.provider")}</FieldLabel>
          <Select id="deploy-provider" value={form.provider} onChange={(e) => set({ provider: e.target.value })}>
            {/* A provider restored from a backup stays selectable as itself. */}
            {!deployProviders.includes(form.provider) && <option value={form.provider}>{form.provider}</option>}
            {deployProviders.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </Select>
        </div>
        {fields.map(([key, label]) => (
          <div key={key} className="form-field">
            <FieldLabel htmlFor={`deploy-${key}`}>{label}</FieldLabel>
            <TextInput id={`deploy-${key}`} value={form[key]} onChange={(e) => set({ [key]: e.target.value })} />
          </div>
        ))}
        <div className="form-field">
          <FieldLabel htmlFor="deploy-notes">{t("deploy.notes")}</FieldLabel>
          <TextArea id="deploy-notes" value={form.notes} onChange={(e) => set({ notes: e.target.value })} />
        </div>
        <div className="form-actions">
          <Button size="sm" variant="outline" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button size="sm" variant="accent" disabled={saving} onClick={() => void save()}>
            {saving && <Spinner size={12} />}
            {t("common.save")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

function AddressLine({ label, url }: { label: string; url: string }) {
  const open = useOpen();
  if (!url) return null;
  return (
    <div className="tab-line">
      <span className="muted">{label}:</span>
      <button type="button" className="link-button" onClick={() => open(api.openUrl(url))}>
        <ExternalLinkIcon size={12} />
        <span className="link-button-text">{url}</span>
      </button>
    </div>
  );
}

export function DeployTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [editor, setEditor] = useState<{ open: boolean; editing: Deployment | null; key: number }>({ open: false, editing: null, key: 0 });
  const deployments = useQuery({ queryKey: keys.deployments(project.id), queryFn: () => api.listDeployments(project.id) });
  const openEditor = (editing: Deployment | null) => setEditor((e) => ({ open: true, editing, key: e.key + 1 }));

  const remove = async (d: Deployment) => {
    if (!(await confirmDeletion(t("common.delete"), t("deploy.deleteConfirm", { provider: d.provider })))) return;
    try {
      await api.deleteDeployment(d.id);
      await queryClient.invalidateQueries({ queryKey: keys.deployments(project.id) });
    } catch {
      // A failed delete leaves the list as it was.
    }
  };

  const run = async (d: Deployment) => {
    if (!(await confirmAction(t("deploy.runTitle"), `${t("deploy.runConfirm")}\n\n${d.deployCommand}`))) return;
    await startRun({ projectId: project.id, projectName: project.name, command: d.deployCommand, cwd: project.localPath }).catch(() => undefined);
  };

  const list = deployments.data ?? [];
  return (
    <div className="tab-section deploy-tab">
      <div className="tab-head">
        <SectionHeading>{t("deploy.title")}</SectionHeading>
        <Button size="sm" variant="accent" onClick={() => openEditor(null)}>
          <PlusIcon size={12} />
          {t("deploy.add")}
        </Button>
      </div>
      {deployments.isPending ? (
        <div className="tab-spinner">
          <Spinner />
        </div>
      ) : list.length === 0 ? (
        <EmptyState title={t("deploy.empty")} description={t("deploy.emptyDesc")} />
      ) : (
        list.map((d) => (
          <Card key={d.id} className="detail-card tab-lines deployment" data-deployment-id={d.id}>
            <div className="tab-head">
              <strong className="deployment-provider">{d.provider}</strong>
              <span className="tab-row-actions">
                {d.deployCommand && (
                  <Button size="sm" variant="ghost" title={t("detail.tabs.run")} aria-label={t("detail.tabs.run")} onClick={() => void run(d)}>
                    <PlayIcon size={12} />
                  </Button>
                )}
                <Button size="sm" variant="ghost" title={t("common.edit")} aria-label={t("common.edit")} onClick={() => openEditor(d)}>
                  <PencilIcon size={12} />
                </Button>
                <Button size="sm" variant="ghost" title={t("common.delete")} aria-label={t("common.delete")} onClick={() => void remove(d)}>
                  <TrashIcon size={12} />
                </Button>
              </span>
            </div>
            <AddressLine label={t("deploy.production")} url={d.productionUrl} />
            <AddressLine label={t("deploy.staging")} url={d.stagingUrl} />
            <AddressLine label={t("deploy.dashboard")} url={d.dashboardUrl} />
            {d.deployCommand && <code className="tab-code">{d.deployCommand}</code>}
            {d.notes && <div className="tab-pre muted">{d.notes}</div>}
            {d.lastDeployedAt && <div className="muted">{t("deploy.lastDeployed", { date: formatDateTime(d.lastDeployedAt) })}</div>}
          </Card>
        ))
      )}
      {editor.open && (
        <DeploymentEditor
          key={editor.key}
          projectId={project.id}
          editing={editor.editing}
          onClose={() => setEditor((e) => ({ ...e, open: false }))}
        />
      )}
    </div>
  );
}
