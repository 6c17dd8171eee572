// The "Commands" tab: the project's registered commands, running them, and the recent runs.
import { Fragment, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import type { CommandInput, CommandRun, ProjectCommand } from "../../../bridge/types";
import { confirmAction, confirmDeletion } from "../../../components/confirmDialog";
import { Modal } from "../../../components/Modal";
import {
  Badge,
  Button,
  Card,
  EmptyState,
  FieldLabel,
  SectionHeading,
  Select,
  Spinner,
  TextArea,
  TextInput,
  cx,
} from "../../../components/primitives";
import { formatDateTime } from "../../../lib/format";
import { startRun } from "../../../runs/runStore";
import { PencilIcon, PlayIcon, PlusIcon, StarIcon, TrashIcon } from "../../icons";
import type { ProjectTabProps } from "../projectTabs";
import { blankField, commandTypeLabel, commandTypeLabels, outputTail, runDirectory, runQuestion, runStatusTones } from "./tabText";
import "./tabs.css";

const RUN_HISTORY_LIMIT = 20;

const emptyForm: CommandInput = {
  name: "",
  command: "",
  workingDirectory: "",
  commandType: "custom",
  description: "",
  isDefault: false,
  requireConfirmation: false,
};

function formOf(c: ProjectCommand): CommandInput {
  return {
    name: c.name,
    command: c.command,
    workingDirectory: c.workingDirectory ?? "",
    commandType: c.commandType,
    description: c.description,
    isDefault: c.isDefault,
    requireConfirmation: c.requireConfirmation,
  };
}

function CommandEditor({
  projectId,
  localPath,
  editing,
  onClose,
}: {
  projectId: number;
  localPath: string;
  editing: ProjectCommand | null;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [form, setForm] = useState<CommandInput>(() => (editing ? formOf(editing) : emptyForm));
  const [saving, setSaving] = useState(false);
  const set = (change: Partial<CommandInput>) => setForm((f) => ({ ...f, ...change }));
  const save = async () => {
    if (saving || blankField(form.name, form.command)) return;
    setSaving(true);
    try {
      if (editing) await api.updateProjectCommand(editing.id, form);
      else await api.createProjectCommand(projectId, form);
      await queryClient.invalidateQueries({ queryKey: keys.projectCommands(projectId) });
      onClose();
    } catch {
      // A failed save keeps the editor open.
    } finally {
      setSaving(false);
    }
  };
  const knownType = commandTypeLabels.some(([type]) => type === form.commandType);
  return (
    <Modal open onClose={onClose} title={t(editing ? "commands.editTitle" : "commands.addTitle")}>
      <div className="form-stack">
        <div className="form-field">
          <FieldLabel htmlFor="command-name">{t("common.name")} *</FieldLabel>
          <TextInput
            id="command-name"
            value={form.name}
            placeholder={t("commands.namePlaceholder")}
            onChange={(e) => set({ name: e.target.value })}
          />
        </div>
        <div className="form-field">
          <FieldLabel htmlFor="command-command">{t("commands.command")} *</FieldLabel>
          <TextInput id="command-command" value={form.command} placeholder="npm run dev" onChange={(e) => set({ command: e.target.value })} />
        </div>
        <div className="form-field">
          <FieldLabel htmlFor="command-type">{t("common.type")}</FieldLabel>
          <Select id="command-type" value={form.commandType} onChange={(e) => set({ commandType: e.target.value })}>
            {/* A stored type the list lacks stays selectable as itself. */}
            {!knownType && <option value={form.commandType}>{form.commandType}</option>}
            {commandTypeLabels.map(([type, label]) => (
              <option key={type} value={type}>
                {label}
              </option>
            ))}
          </Select>
        </div>
        <div className="form-field">
          <FieldLabel htmlFor="command-cwd">{t("commands.workingDir")}</FieldLabel>
          <TextInput
            id="command-cwd"
            value={form.workingDirectory ?? ""}
            placeholder={localPath}
            onChange={(e) => set({ workingDirectory: e.target.value })}
          />
        </div>
        <div className="form-field">
          <FieldLabel htmlFor="command-description">{t("common.description")}</FieldLabel>
          <TextArea id="command-description" value={form.description} onChange={(e) => set({ description: e.target.value })} />
        </div>
        <label className="tab-check">
          <input type="checkbox" checked={form.isDefault} onChange={(e) => set({ isDefault: e.target.checked })} />
          {t("commands.setDefault")}
        </label>
        <label className="tab-check">
          <input type="checkbox" checked={form.requireConfirmation} onChange={(e) => set({ requireConfirmation: e.target.checked })} />
          {t("commands.requireConfirm")}
        </label>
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

function RunOutput({ run }: { run: CommandRun }) {
  const { t } = useTranslation();
  if (run.stdout === "" && run.stderr === "") return <div className="muted">{t("commands.noOutput")}</div>;
  return (
    <>
      {run.stdout !== "" && (
        <>
          <div className="tab-output-label">stdout</div>
          <pre className="tab-output">{outputTail(run.stdout)}</pre>
        </>
      )}
      {run.stderr !== "" && (
        <>
          <div className="tab-output-label">stderr</div>
          <pre className="tab-output tab-output-error">{outputTail(run.stderr)}</pre>
        </>
      )}
    </>
  );
}

function RunHistory({ projectId }: { projectId: number }) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState<number | null>(null);
  const runs = useQuery({ queryKey: keys.commandRuns(projectId), queryFn: () => api.listCommandRuns(projectId, RUN_HISTORY_LIMIT) });
  return (
    <div className="tab-section run-history">
      <SectionHeading>{t("commands.runHistory")}</SectionHeading>
      {runs.isPending ? (
        <div className="tab-spinner">
          <Spinner />
        </div>
      ) : (runs.data ?? []).length === 0 ? (
        <div className="muted">{t("commands.noHistory")}</div>
      ) : (
        <Card className="tab-table-card">
          <table className="tab-table">
            <thead>
              <tr>
                <th>{t("common.status")}</th>
                <th>{t("commands.command")}</th>
                <th>{t("commands.started")}</th>
                <th className="cell-right">{t("commands.exitCode")}</th>
              </tr>
            </thead>
            <tbody>
              {runs.data!.map((run) => (
                <Fragment key={run.id}>
                  <tr className="tab-row-clickable" data-run-id={run.id} onClick={() => setExpanded((id) => (id === run.id ? null : run.id))}>
                    <td>
                      <Badge className={cx(runStatusTones[run.status])}>{run.status}</Badge>
                    </td>
                    <td>
                      {/* The row opens on a click; the keyboard reaches it here. */}
                      <button
                        type="button"
                        className="run-toggle"
                        aria-expanded={expanded === run.id}
                        onClick={(e) => {
                          e.stopPropagation();
                          setExpanded((id) => (id === run.id ? null : run.id));
                        }}>
                        <code className="tab-code">{run.command}</code>
                      </button>
                    </td>
                    <td>{formatDateTime(run.startedAt)}</td>
                    <td className="cell-right">{run.exitCode ?? "-"}</td>
                  </tr>
                  {expanded === run.id && (
                    <tr className="run-output-row">
                      <td colSpan={4}>
                        <RunOutput run={run} />
                      </td>
                    </tr>
                  )}
                </Fragment>
              ))}
            </tbody>
          </table>
        </Card>
      )}
    </div>
  );
}

export function CommandsTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [editor, setEditor] = useState<{ open: boolean; editing: ProjectCommand | null; key: number }>({ open: false, editing: null, key: 0 });
  const commands = useQuery({ queryKey: keys.projectCommands(project.id), queryFn: () => api.listProjectCommands(project.id) });
  const openEditor = (editing: ProjectCommand | null) => setEditor((e) => ({ open: true, editing, key: e.key + 1 }));

  const run = async (command: ProjectCommand) => {
    const dangerous = await api.isDangerousCommand(command.command).catch(() => false);
    const question = runQuestion(command.command, dangerous, command.requireConfirmation, {
      dangerous: t("commands.dangerous"),
      runConfirm: t("commands.runConfirm"),
    });
    if (question !== null && !(await confirmAction(t("commands.runTitle"), question))) return;
    await startRun({
      projectId: project.id,
      projectName: project.name,
      command: command.command,
      cwd: runDirectory(command.workingDirectory, project.localPath),
      commandId: command.id,
    }).catch(() => undefined);
  };

  const remove = async (command: ProjectCommand) => {
    if (!(await confirmDeletion(t("common.delete"), t("commands.deleteConfirm", { name: command.name })))) return;
    try {
      await api.deleteProjectCommand(command.id);
      await queryClient.invalidateQueries({ queryKey: keys.projectCommands(project.id) });
    } catch {
      // A failed delete leaves the list as it was.
    }
  };

  const list = commands.data ?? [];
  return (
    <div className="tab-section commands-tab">
      <div className="tab-head">
        <SectionHeading>{t("commands.title")}</SectionHeading>
        <Button size="sm" variant="accent" onClick={() => openEditor(null)}>
          <PlusIcon size={12} />
          {t("commands.add")}
        </Button>
      </div>
      {commands.isPending ? (
        <div className="tab-spinner">
          <Spinner />
        </div>
      ) : list.length === 0 ? (
        <EmptyState title={t("commands.empty")} description={t("commands.emptyDesc")} />
      ) : (
        <Card className="tab-table-card">
          <table className="tab-table">
            <thead>
              <tr>
                <th>{t("common.name")}</th>
                <th>{t("commands.command")}</th>
                <th>{t("common.type")}</th>
                <th className="cell-center">{t("commands.default")}</th>
                <th className="cell-right">{t("common.actions")}</th>
              </tr>
            </thead>
            <tbody>
              {list.map((command) => (
                <tr key={command.id} data-command-id={command.id}>
                  <td>{command.name}</td>
                  <td>
                    <code className="tab-code">{command.command}</code>
                  </td>
                  <td>
                    <Badge>{commandTypeLabel(command.commandType)}</Badge>
                  </td>
                  <td className="cell-center">
                    {command.isDefault && <StarIcon size={14} className="text-warning default-star" fill="currentColor" />}
                  </td>
                  <td className="cell-right">
                    <span className="tab-row-actions">
                      <Button
                        size="sm"
                        variant="ghost"
                        title={t("detail.tabs.run")}
                        aria-label={t("detail.tabs.run")}
                        onClick={() => void run(command)}>
                        <PlayIcon size={12} />
                      </Button>
                      <Button size="sm" variant="ghost" title={t("common.edit")} aria-label={t("common.edit")} onClick={() => openEditor(command)}>
                        <PencilIcon size={12} />
                      </Button>
                      <Button
                        size="sm"
                        variant="ghost"
                        title={t("common.delete")}
                        aria-label={t("common.delete")}
                        onClick={() => void remove(command)}>
                        <TrashIcon size={12} />
                      </Button>
                    </span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </Card>
      )}
      <RunHistory projectId={project.id} />
      {editor.open && (
        <CommandEditor
          key={editor.key}
          projectId={project.id}
          localPath={project.localPath}
          editing={editor.editing}
          onClose={() => setEditor((e) => ({ ...e, open: false }))}
        />
      )}
    </div>
  );
}
