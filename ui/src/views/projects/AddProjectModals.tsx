// The two ways to register a project: typed by hand, or a picked folder's analysis.
import type { ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import type { ProjectAnalysis } from "../../bridge/types";
import { Modal } from "../../components/Modal";
import { EXAMPLE_PROJECT_FOLDER, useHomePath } from "../../platform/linuxTerms";
import { Badge, Button, FieldLabel, Spinner, TextInput } from "../../components/primitives";

export interface ManualForm {
  name: string;
  localPath: string;
  description: string;
  githubUrl: string;
  productionUrl: string;
}

export const emptyManualForm: ManualForm = { name: "", localPath: "", description: "", githubUrl: "", productionUrl: "" };

export interface ManualModalProps {
  open: boolean;
  form: ManualForm;
  saving: boolean;
  error: string | null;
  onChange: (form: ManualForm) => void;
  onClose: () => void;
  onSave: () => void;
}

export function ManualProjectModal({ open, form, saving, error, onChange, onClose, onSave }: ManualModalProps) {
  const { t } = useTranslation();
  const localPathExample = useHomePath(EXAMPLE_PROJECT_FOLDER);
  const field = (key: keyof ManualForm, label: string, placeholder: string) => (
    <div className="form-field">
      <FieldLabel htmlFor={`manual-${key}`}>{label}</FieldLabel>
      <TextInput
        id={`manual-${key}`}
        value={form[key]}
        placeholder={placeholder}
        onChange={(e: ChangeEvent<HTMLInputElement>) => onChange({ ...form, [key]: e.target.value })}
      />
    </div>
  );
  return (
    <Modal open={open} onClose={onClose} title={t("projects.addModalTitle")}>
      <form
        className="form-stack"
        onSubmit={(e) => {
          e.preventDefault();
          onSave();
        }}>
        {field("name", t("projects.fieldName"), "My App")}
        {field("localPath", t("projects.fieldLocalPath"), localPathExample)}
        {field("description", t("projects.fieldDescription"), "Brief description of the project")}
        {field("githubUrl", t("projects.fieldGithubUrl"), "https://github.com/you/my-app")}
        {field("productionUrl", t("projects.fieldProductionUrl"), "https://my-app.example.com")}
        {error && (
          <div className="form-error" role="alert">
            {error}
          </div>
        )}
        <div className="form-actions">
          <Button variant="ghost" size="sm" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" variant="primary" size="sm" disabled={saving}>
            {saving && <Spinner size={12} />}
            {t("projects.register")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

export interface AnalysisModalProps {
  open: boolean;
  analysis: ProjectAnalysis | null;
  name: string;
  registering: boolean;
  error: string | null;
  onNameChange: (name: string) => void;
  onClose: () => void;
  onRegister: () => void;
}

export function AnalysisModal({ open, analysis, name, registering, error, onNameChange, onClose, onRegister }: AnalysisModalProps) {
  const { t } = useTranslation();
  if (!analysis) return null;
  const fact = (label: string, value: string) => (
    <div>
      <div className="field-label">{label}</div>
      <div>{value || "-"}</div>
    </div>
  );
  return (
    <Modal open={open} onClose={onClose} title={t("projects.analysisTitle")} wide>
      <div className="form-stack">
        <div className="form-field">
          <FieldLabel htmlFor="analysis-name">{t("projects.projectNameEditable")}</FieldLabel>
          <TextInput id="analysis-name" value={name} onChange={(e) => onNameChange(e.target.value)} />
        </div>
        <div className="analysis-grid">
          {fact(t("projects.fieldLanguage"), analysis.primaryLanguage)}
          {fact(t("projects.fieldFramework"), analysis.framework)}
          {fact(t("projects.fieldPackageManager"), analysis.packageManager)}
          <div>
            <div className="field-label">{t("projects.fieldPath")}</div>
            <div className="analysis-path">{analysis.localPath}</div>
          </div>
        </div>
        {analysis.suggestedCommands.length > 0 && (
          <div>
            <div className="field-label">{t("projects.detectedCommands")}</div>
            <div className="analysis-commands">
              {analysis.suggestedCommands.map((c, i) => (
                <div key={i} className="analysis-command">
                  <Badge>{c.commandType}</Badge>
                  <code>{c.command}</code>
                </div>
              ))}
            </div>
          </div>
        )}
        {analysis.ports.length > 0 && (
          <div>
            <div className="field-label">{t("projects.detectedPorts")}</div>
            <div className="project-badges">
              {analysis.ports.map((p) => (
                <Badge key={p}>{p}</Badge>
              ))}
            </div>
          </div>
        )}
        <div>
          <div className="field-label">{t("projects.envVars")}</div>
          <div>{analysis.envVars.length}</div>
        </div>
        {error && (
          <div className="form-error" role="alert">
            {error}
          </div>
        )}
        <div className="form-actions">
          <Button variant="ghost" size="sm" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button variant="primary" size="sm" disabled={registering} onClick={onRegister}>
            {registering && <Spinner size={12} />}
            {t("projects.register")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
