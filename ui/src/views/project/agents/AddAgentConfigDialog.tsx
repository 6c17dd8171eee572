// Offers the missing config files and shows the text a chosen one starts with, editable before creation.
import { useEffect, useEffectEvent, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Project } from "../../../bridge/types";
import { Modal } from "../../../components/Modal";
import { Badge, Button, HelpTooltip, Spinner, TextArea, cx } from "../../../components/primitives";
import { ArrowLeftIcon, PlusIcon } from "../../icons";
import { templatesByTool, isGenerated, type AgentConfigTemplate } from "./configTemplates";
import { AgentConfigGenerator } from "./generateInstructions";
import { FileTextIcon } from "./icons";
import { useGeneratorInput } from "./useGeneratorInput";

export interface AddAgentConfigDialogProps {
  open: boolean;
  project: Project;
  onClose: () => void;
  existingPaths: ReadonlySet<string>;
  pending: boolean;
  onCreate: (relativePath: string, content: string) => void;
}

export function AddAgentConfigDialog({ open, project, onClose, existingPaths, pending, onCreate }: AddAgentConfigDialogProps) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState<AgentConfigTemplate | null>(null);
  const [content, setContent] = useState("");
  const generated = chosen !== null && isGenerated(chosen);
  const { input, loading } = useGeneratorInput(project, open && generated);

  useEffect(() => {
    if (!open) {
      setChosen(null);
      setContent("");
    }
  }, [open]);

  // A new choice or the end of loading writes the text anew; earlier edits give way.
  // The input is read when the choice or loading changes, not on every refetch.
  const currentInput = useEffectEvent(() => input);
  useEffect(() => {
    if (!chosen || loading) return;
    setContent(generated ? AgentConfigGenerator(currentInput()) : chosen.template);
  }, [chosen, generated, loading]);

  const help = (template: AgentConfigTemplate) => t(`aiConfigTab.fileHelp.${template.helpKey}`);
  const category = (template: AgentConfigTemplate) => t(`aiConfigTab.categories.${template.category}`);

  return (
    <Modal open={open} onClose={onClose} wide title={t(chosen ? "aiConfigTab.previewTitle" : "aiConfigTab.addTitle")}>
      {!chosen ? (
        <div className="agent-config-choices">
          <p className="muted">{t("aiConfigTab.addDescription")}</p>
          {templatesByTool().map((group) => (
            <section key={group.tool} className="agent-config-group">
              <h3 className="agent-config-group-title">{group.tool}</h3>
              {group.templates.map((template) => {
                const existing = existingPaths.has(template.relativePath.toLowerCase());
                return (
                  <div key={template.relativePath} className="agent-config-choice">
                    <button
                      type="button"
                      className={cx("agent-config-choice-button", existing && "is-existing")}
                      disabled={existing || pending}
                      data-path={template.relativePath}
                      onClick={() => setChosen(template)}>
                      <FileTextIcon size={14} />
                      <span className="mono">{template.relativePath}</span>
                      <Badge>{category(template)}</Badge>
                      {existing && <Badge className="tone-muted">{t("aiConfigTab.existingBadge")}</Badge>}
                    </button>
                    <HelpTooltip text={help(template)} align="right" />
                  </div>
                );
              })}
            </section>
          ))}
        </div>
      ) : (
        <div className="agent-config-preview-step">
          <div className="agent-config-choice">
            <FileTextIcon size={14} />
            <span className="mono">{chosen.relativePath}</span>
            <Badge>{category(chosen)}</Badge>
            <HelpTooltip text={help(chosen)} align="right" />
          </div>
          <p className="muted">{t(generated ? "aiConfigTab.previewDescription" : "aiConfigTab.previewStatic")}</p>
          {generated && loading ? (
            <div className="agent-config-loading">
              <Spinner /> {t("aiConfigTab.previewLoading")}
            </div>
          ) : (
            <TextArea
              className="agent-config-editor mono"
              spellCheck={false}
              value={content}
              aria-label={chosen.relativePath}
              onChange={(e) => setContent(e.target.value)}
            />
          )}
          <div className="modal-actions">
            <Button variant="outline" disabled={pending} onClick={() => setChosen(null)}>
              <ArrowLeftIcon size={14} /> {t("aiConfigTab.previewBack")}
            </Button>
            <Button variant="primary" disabled={pending || (generated && loading)} onClick={() => onCreate(chosen.relativePath, content)}>
              {pending ? <Spinner size={14} /> : <PlusIcon size={14} />} {t("aiConfigTab.previewConfirm")}
            </Button>
          </div>
        </div>
      )}
    </Modal>
  );
}
