// The "README" tab: the project's README rendered, and the project opened in the editor.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import { Button, Card, EmptyState, SectionHeading, Spinner } from "../../../components/primitives";
import { MarkdownView } from "../../../markdown/Markdown";
import { ExternalLinkIcon } from "../../icons";
import type { ProjectTabProps } from "../projectTabs";
import "./tabs.css";

export function ReadmeTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const [opening, setOpening] = useState(false);
  const readme = useQuery({ queryKey: keys.readme(project.id), queryFn: () => api.readReadme(project.localPath) });

  const openInEditor = async () => {
    setOpening(true);
    try {
      // Read afresh: the editor may have changed in Settings since the page loaded.
      const settings = await api.getSettings();
      await api.openInEditor(project.localPath, settings.defaultEditor || "vscode");
    } catch {
      // Not reported.
    } finally {
      setOpening(false);
    }
  };

  const text = readme.data;
  return (
    <div className="tab-section readme-tab">
      <div className="tab-head">
        <SectionHeading>README</SectionHeading>
        <Button size="sm" variant="outline" disabled={opening} onClick={() => void openInEditor()}>
          {opening ? <Spinner size={12} /> : <ExternalLinkIcon size={12} />}
          {t("readme.openEditor")}
        </Button>
      </div>
      {readme.isPending ? (
        <div className="tab-spinner">
          <Spinner />
        </div>
      ) : readme.isError || text == null ? (
        <EmptyState title={t("readme.empty")} description={t("readme.emptyDesc")} />
      ) : (
        <Card className="detail-card readme-card">
          <MarkdownView text={text} />
        </Card>
      )}
    </div>
  );
}
