// The two looks of one project: a card of the grid and a row of the table.
import { memo, type KeyboardEvent, type MouseEvent } from "react";
import type { Project } from "../../bridge/types";
import { Badge, Button, Card, Spinner, cx } from "../../components/primitives";
import { projectStatusTones } from "../../lib/constants";
import { formatRelative } from "../../lib/format";
import { markdownToPlainText } from "../../lib/plainText";
import { GitIcon, PlayIcon, StopIcon } from "../icons";
import { BadgeLine, type LineBadge } from "./BadgeLine";
import { FavoriteStar, RunningBadge } from "./FavoriteStar";

export interface ProjectItemHandlers {
  open: (project: Project) => void;
  resume: (project: Project) => void;
  stop: (project: Project) => void;
  toggleFavorite: (project: Project) => void;
}

/** The texts of the cards and rows, looked up once per list rather than per item. */
export interface ProjectItemTexts {
  noGit: string;
  noRemote: string;
  stop: string;
  resume: string;
  running: string;
  statusActive: string;
  statusInactive: string;
}

export function projectItemTexts(t: (key: string) => string): ProjectItemTexts {
  return {
    noGit: t("projects.noGit"),
    noRemote: t("projects.noRemote"),
    stop: t("common.stop"),
    resume: t("common.resume"),
    running: t("common.running"),
    statusActive: t("projects.statusActive"),
    statusInactive: t("projects.statusInactive"),
  };
}

export interface ProjectItemProps {
  texts: ProjectItemTexts;
  project: Project;
  running: boolean;
  resuming: boolean;
  stopping: boolean;
  handlers: ProjectItemHandlers;
}

function GitBadge({ project, texts }: { project: Project; texts: ProjectItemTexts }) {
  if (!project.isGitRepository)
    return (
      <Badge className="tone-warn">
        <GitIcon size={11} />
        {texts.noGit}
      </Badge>
    );
  if (!project.hasGitRemote)
    return (
      <Badge className="tone-warn">
        <GitIcon size={11} />
        {texts.noRemote}
      </Badge>
    );
  return null;
}

function stackOf(project: Project): string[] {
  return [project.framework, project.primaryLanguage, project.packageManager].filter((v) => v);
}

function RunAction({ project, running, resuming, stopping, handlers, texts }: ProjectItemProps) {
  const act = (event: MouseEvent, action: (p: Project) => void) => {
    event.stopPropagation();
    action(project);
  };
  if (running) {
    return (
      <Button size="sm" variant="danger" disabled={stopping} onClick={(e) => act(e, handlers.stop)} onKeyDown={(e) => e.stopPropagation()}>
        {stopping ? <Spinner size={12} /> : <StopIcon size={12} />}
        {texts.stop}
      </Button>
    );
  }
  return (
    <Button size="sm" variant="accent" disabled={resuming} onClick={(e) => act(e, handlers.resume)} onKeyDown={(e) => e.stopPropagation()}>
      {resuming ? <Spinner size={12} /> : <PlayIcon size={12} />}
      {texts.resume}
    </Button>
  );
}

function openOnKey(event: KeyboardEvent, open: () => void) {
  if (event.target !== event.currentTarget) return;
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    open();
  }
}

function tagBadges(project: Project, className?: string): LineBadge[] {
  return project.tags.map((tag) => ({
    key: `tag-${tag.id}`,
    label: `#${tag.name}`,
    node: <Badge className={cx("tone-primary", className)}>#{tag.name}</Badge>,
  }));
}

function stackBadges(project: Project, className?: string): LineBadge[] {
  return stackOf(project).map((v, i) => ({ key: `stack-${i}`, label: v, node: <Badge className={className}>{v}</Badge> }));
}

function gitBadges(project: Project, texts: ProjectItemTexts): LineBadge[] {
  const text = !project.isGitRepository ? texts.noGit : !project.hasGitRemote ? texts.noRemote : null;
  return text ? [{ key: "git", label: text, node: <GitBadge project={project} texts={texts} /> }] : [];
}

export const ProjectCard = memo(function ProjectCard(props: ProjectItemProps) {
  const { project, running, handlers, texts } = props;
  const open = () => handlers.open(project);
  return (
    <Card
      className={cx("project-card", running && "project-running")}
      role="link"
      tabIndex={0}
      data-project-id={project.id}
      onClick={open}
      onKeyDown={(e) => openOnKey(e, open)}>
      <div className="project-card-top">
        <FavoriteStar favorite={project.isFavorite} onToggle={() => handlers.toggleFavorite(project)} />
        <span className="project-name">{project.name}</span>
        {running ? (
          <RunningBadge label={texts.running} />
        ) : (
          project.status === "inactive" && <Badge className="tone-muted">{texts.statusInactive}</Badge>
        )}
      </div>
      {project.description && <div className="project-card-description">{markdownToPlainText(project.description)}</div>}
      <BadgeLine className="project-badges" badges={[...gitBadges(project, texts), ...stackBadges(project), ...tagBadges(project)]} />
      <div className="project-card-footer">
        <span className="project-last-worked">{formatRelative(project.lastWorkedAt)}</span>
        <RunAction {...props} />
      </div>
    </Card>
  );
});

export const ProjectRow = memo(function ProjectRow(props: ProjectItemProps) {
  const { project, running, handlers, texts } = props;
  const open = () => handlers.open(project);
  const stack = stackOf(project);
  const statusText = project.status === "inactive" ? texts.statusInactive : project.status === "active" ? texts.statusActive : project.status;
  return (
    <div
      className={cx("project-row", running && "project-row-running")}
      role="link"
      tabIndex={0}
      data-project-id={project.id}
      onClick={open}
      onKeyDown={(e) => openOnKey(e, open)}>
      <div className="project-row-name">
        <div className="project-row-title">
          <FavoriteStar favorite={project.isFavorite} onToggle={() => handlers.toggleFavorite(project)} />
          <span className="project-name">{project.name}</span>
          <GitBadge project={project} texts={texts} />
        </div>
        {project.description && <div className="project-row-description">{markdownToPlainText(project.description)}</div>}
      </div>
      <div>
        {running ? (
          <RunningBadge label={texts.running} />
        ) : (
          <Badge className={projectStatusTones[project.status] ?? "tone-muted"}>{statusText}</Badge>
        )}
      </div>
      <div className="project-cell-badges">{stack.length > 0 ? <BadgeLine badges={stackBadges(project, "badge-cut")} /> : "-"}</div>
      <div className="project-cell-badges">{project.tags.length > 0 ? <BadgeLine badges={tagBadges(project, "badge-cut")} /> : "-"}</div>
      <div className="project-row-action">
        <RunAction {...props} />
      </div>
    </div>
  );
});
