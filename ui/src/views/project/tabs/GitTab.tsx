// The "Git" tab: branch, remote, last commit, upstream distance, stash and uncommitted files.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import type { GitStatus } from "../../../bridge/types";
import { Badge, Button, Card, EmptyState, SectionHeading, Spinner, cx } from "../../../components/primitives";
import { formatDateTime } from "../../../lib/format";
import { githubPage } from "../../../lib/webRemote";
import { ExternalLinkIcon, FileDiffIcon, GitIcon, RefreshIcon } from "../../icons";
import { useOpen } from "../openFailure";
import { errorText } from "./tabText";
import type { ProjectTabProps } from "../projectTabs";
import "./tabs.css";

export const LISTED_FILES = 50;

function StatusCard({ status }: { status: GitStatus }) {
  const { t } = useTranslation();
  const hasRemote = status.remoteUrl !== "";
  return (
    <Card className="detail-card tab-lines git-status">
      <div className="tab-line git-branch">
        <GitIcon size={14} />
        {status.branch || t("common.unknown")}
      </div>
      {hasRemote ? (
        <div className="tab-line">
          {t("git.remote")} <code>{status.remoteUrl}</code>
        </div>
      ) : (
        <div className="tab-line text-warning">{t("git.noRemote")}</div>
      )}
      <div className="tab-line git-last-commit">
        {t("git.lastCommit")} {status.lastCommitMessage || t("common.none")}
        {status.lastCommitAt && <span className="muted"> ({formatDateTime(status.lastCommitAt)})</span>}
      </div>
      {hasRemote && (
        <div className="tab-line git-distance">
          {status.ahead === 0 && status.behind === 0 ? (
            <span className="text-accent">{t("git.synced")}</span>
          ) : (
            <>
              {status.ahead > 0 && <span className="text-warning">↑{status.ahead} </span>}
              {status.behind > 0 && <span className="text-primary">↓{status.behind}</span>}
            </>
          )}
        </div>
      )}
      <div className="tab-line">
        {t("git.stash")} {status.hasStash ? t("common.yes") : t("common.none")}
      </div>
    </Card>
  );
}

export function GitTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const open = useOpen();
  const remotePage = githubPage(project.githubUrl);
  const [diff, setDiff] = useState<string | null>(null);
  const [diffError, setDiffError] = useState<string | null>(null);
  const [diffRunning, setDiffRunning] = useState(false);
  // A refusal comes back the same on a second try; Refresh asks again.
  const status = useQuery({ queryKey: keys.gitStatus(project.id), queryFn: () => api.getGitStatus(project.localPath), retry: false });

  const showDiff = async () => {
    setDiffRunning(true);
    try {
      // null: git gave no summary, and the box goes away.
      setDiff(await api.getGitDiffSummary(project.localPath));
      setDiffError(null);
    } catch (e) {
      // Why git gave none (stopped at its deadline, refused since the status was read).
      setDiff(null);
      setDiffError(errorText(e));
    } finally {
      setDiffRunning(false);
    }
  };

  if (status.isPending)
    return (
      <div className="tab-spinner">
        <Spinner />
      </div>
    );
  const head = (
    <div className="tab-head">
      <SectionHeading>Git</SectionHeading>
      <div className="tab-head-actions">
        {remotePage && (
          <Button size="sm" variant="outline" onClick={() => open(api.openUrl(remotePage))}>
            <ExternalLinkIcon size={12} />
            {t("git.openGithub")}
          </Button>
        )}
        <Button size="sm" variant="ghost" disabled={status.isFetching} onClick={() => void status.refetch()}>
          {status.isFetching ? <Spinner size={12} /> : <RefreshIcon size={12} />}
          {t("common.refresh")}
        </Button>
      </div>
    </div>
  );
  // A repository git refuses (another account's, one it cannot read in time) says why, never "Clean".
  if (status.isError)
    return (
      <div className="tab-section git-tab">
        {head}
        <Card className="tab-error-banner git-error" role="alert">
          <div className="git-error-title">{t("git.readFailed")}</div>
          {errorText(status.error)}
        </Card>
      </div>
    );
  const git = status.data;
  if (!git || !git.isRepo) return <EmptyState title={t("git.notRepo")} />;
  const clean = git.uncommittedCount === 0;
  return (
    <div className="tab-section git-tab">
      {head}
      <StatusCard status={git} />
      <Card className="detail-card git-changes">
        <div className="tab-line">
          <SectionHeading>{t("git.changes")}</SectionHeading>
          <Badge className={cx("git-count", clean ? "tone-accent" : "tone-warning")}>
            {clean ? t("git.clean") : t("git.filesCount", { count: git.uncommittedCount })}
          </Badge>
        </div>
        {git.uncommittedFiles.length > 0 && (
          <div className="tab-file-list">
            {git.uncommittedFiles.slice(0, LISTED_FILES).map((file, i) => (
              <code key={`${i}-${file}`}>{file}</code>
            ))}
          </div>
        )}
      </Card>
      <div>
        <Button size="sm" variant="outline" disabled={diffRunning} onClick={() => void showDiff()}>
          {diffRunning ? <Spinner size={12} /> : <FileDiffIcon size={12} />}
          {t("git.showDiff")}
        </Button>
      </div>
      {diffError !== null && (
        <Card className="tab-error-banner git-diff-error" role="alert">
          {diffError}
        </Card>
      )}
      {diff !== null && <pre className="tab-output tab-output-tall git-diff">{diff === "" ? t("git.noDiff") : diff}</pre>}
    </div>
  );
}
