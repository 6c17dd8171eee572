// The "Overview" tab: facts, links, technology stack, ports, edit and delete.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import type { Project, ProjectUpdateInput } from "../../bridge/types";
import { Modal } from "../../components/Modal";
import { Badge, Button, Card, FieldLabel, SectionHeading, Spinner, TextInput } from "../../components/primitives";
import { formatDateTime, formatRelative } from "../../lib/format";
import { githubPage } from "../../lib/webRemote";
import { ExternalLinkIcon } from "../icons";
import { useOpen } from "./openFailure";
import type { ProjectTabProps } from "./projectTabs";
import { deletionAllowed, groupTechStacks, techCategoryHeading } from "./techGroups";

function formOf(p: Project): ProjectUpdateInput {
  return {
    name: p.name,
    description: p.description,
    localPath: p.localPath,
    githubUrl: p.githubUrl,
    productionUrl: p.productionUrl,
    stagingUrl: p.stagingUrl,
    adminUrl: p.adminUrl,
  };
}

function EditModal({ project, open, onClose }: { project: Project; open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  // Filled once when the tab is first shown, not again while it stays shown.
  const [form, setForm] = useState(() => formOf(project));
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    try {
      await api.updateProject(project.id, form);
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: keys.project(project.id) }),
        queryClient.invalidateQueries({ queryKey: keys.projects() }),
      ]);
      onClose();
    } catch {
      // A failed save leaves the modal open.
    } finally {
      setSaving(false);
    }
  };
  const secureUrl = "https://example.com";
  const fields: Array<[keyof ProjectUpdateInput, string, string | undefined]> = [
    ["name", t("detail.projectName"), undefined],
    ["description", t("common.description"), undefined],
    ["localPath", t("detail.localPath"), undefined],
    ["githubUrl", t("detail.githubUrl"), "https://github.com/user/repo"],
    ["productionUrl", t("detail.productionUrl"), secureUrl],
    ["stagingUrl", t("detail.stagingUrl"), secureUrl],
    ["adminUrl", t("detail.adminUrl"), secureUrl],
  ];
  const incomplete = form.name.trim() === "" || form.localPath.trim() === "";
  return (
    <Modal open={open} onClose={onClose} title={t("detail.editProject")}>
      <div className="form-stack">
        {fields.map(([key, label, placeholder]) => (
          <div key={key} className="form-field">
            <FieldLabel htmlFor={`edit-${key}`}>{label}</FieldLabel>
            <TextInput id={`edit-${key}`} value={form[key]} placeholder={placeholder} onChange={(e) => setForm({ ...form, [key]: e.target.value })} />
          </div>
        ))}
        <div className="form-actions">
          <Button size="sm" variant="outline" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button size="sm" variant="accent" disabled={saving || incomplete} onClick={() => void save()}>
            {saving && <Spinner size={12} />}
            {t("common.save")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

function DeleteModal({ project, open, onClose }: { project: Project; open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [typed, setTyped] = useState("");
  const [deleting, setDeleting] = useState(false);
  const allowed = deletionAllowed(typed, project.name);
  const remove = async () => {
    if (!allowed || deleting) return;
    setDeleting(true);
    try {
      await api.deleteProject(project.id);
      queryClient.removeQueries({ queryKey: keys.project(project.id) });
      void queryClient.invalidateQueries({ queryKey: keys.projects() });
      navigate("/projects");
    } catch {
      setDeleting(false);
    }
  };
  return (
    <Modal open={open} onClose={onClose} title={t("detail.deleteProject")}>
      <div className="form-stack">
        <div>{t("detail.deleteWarning", { name: project.name })}</div>
        <div className="form-field">
          <FieldLabel htmlFor="delete-confirm">{t("detail.deleteConfirm", { name: project.name })}</FieldLabel>
          <TextInput
            id="delete-confirm"
            autoFocus
            value={typed}
            placeholder={project.name}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void remove();
              }
            }}
          />
        </div>
        <div className="form-actions">
          <Button size="sm" variant="ghost" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button size="sm" variant="danger" disabled={!allowed || deleting} onClick={() => void remove()}>
            {deleting && <Spinner size={12} />}
            {t("detail.deleteProject")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export function OverviewTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const open = useOpen();
  const [editOpen, setEditOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleteKey, setDeleteKey] = useState(0);
  const tech = useQuery({ queryKey: keys.techStacks(project.id), queryFn: () => api.listTechStacks(project.id) });
  const ports = useQuery({ queryKey: keys.projectPorts(project.id), queryFn: () => api.listProjectPorts(project.id) });

  const facts: Array<[string, string]> = [];
  if (project.primaryLanguage) facts.push([t("detail.language"), project.primaryLanguage]);
  if (project.framework) facts.push([t("detail.framework"), project.framework]);
  if (project.packageManager) facts.push([t("detail.packageManager"), project.packageManager]);
  facts.push([t("projects.sortLastWorked"), formatRelative(project.lastWorkedAt)]);
  facts.push([t("detail.created"), formatDateTime(project.createdAt)]);
  facts.push([t("detail.updated"), formatDateTime(project.updatedAt)]);
  const links = (
    [
      ["GitHub", githubPage(project.githubUrl) ?? ""],
      [t("detail.production"), project.productionUrl],
      [t("deploy.staging"), project.stagingUrl],
      [t("detail.adminUrl"), project.adminUrl],
    ] as Array<[string, string]>
  ).filter(([, url]) => url);
  const groups = tech.isSuccess ? groupTechStacks(tech.data) : [];
  const portList = ports.isSuccess ? ports.data : [];

  return (
    <div className="overview-tab">
      <Card className="detail-card">
        <div className="detail-card-head">
          <SectionHeading>{t("detail.overview")}</SectionHeading>
          <Button size="sm" onClick={() => setEditOpen(true)}>
            {t("common.edit")}
          </Button>
        </div>
        <dl className="facts">
          {facts.map(([term, value]) => (
            <div key={term} className="fact">
              <dt>{term}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        {links.length > 0 && (
          <div className="overview-links">
            {links.map(([label, url]) => (
              <div key={label} className="overview-link">
                <span className="overview-link-label">{label}</span>
                <button type="button" className="link-button" onClick={() => open(api.openUrl(url))}>
                  <ExternalLinkIcon size={12} />
                  <span className="link-button-text">{url}</span>
                </button>
              </div>
            ))}
          </div>
        )}
      </Card>
      {groups.length > 0 && (
        <Card className="detail-card">
          <SectionHeading>{t("detail.techStack")}</SectionHeading>
          {groups.map((group) => (
            <div key={group.category} className="tech-group">
              <div className="tech-group-heading">{techCategoryHeading(group.category, t)}</div>
              <div className="project-badges">
                {group.entries.map((entry) => (
                  <Badge key={entry.id}>
                    {entry.name}
                    {entry.version && <span className="dimmed">&nbsp;{entry.version}</span>}
                  </Badge>
                ))}
              </div>
            </div>
          ))}
        </Card>
      )}
      {portList.length > 0 && (
        <Card className="detail-card">
          <SectionHeading>{t("detail.ports")}</SectionHeading>
          <div className="project-badges">
            {portList.map((port) => (
              <Badge key={port.id}>
                {port.port}
                {port.label && <span className="dimmed">&nbsp;({port.label})</span>}
              </Badge>
            ))}
          </div>
        </Card>
      )}
      <div className="overview-delete">
        <Button
          size="sm"
          variant="danger"
          onClick={() => {
            setDeleteKey((k) => k + 1);
            setDeleteOpen(true);
          }}>
          {t("detail.deleteProject")}
        </Button>
      </div>
      <EditModal project={project} open={editOpen} onClose={() => setEditOpen(false)} />
      {deleteOpen && <DeleteModal key={deleteKey} project={project} open onClose={() => setDeleteOpen(false)} />}
    </div>
  );
}
