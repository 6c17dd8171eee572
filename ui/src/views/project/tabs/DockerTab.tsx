// The "Docker / DB" tab: the daemon's state, the project's Compose services and its containers.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../../bridge/commands";
import { Badge, Button, Card, EmptyState, SectionHeading, Spinner, cx } from "../../../components/primitives";
import { FileIcon, PlayIcon, RefreshIcon, StopIcon } from "../../icons";
import type { ProjectTabProps } from "../projectTabs";
import { daemonState, dockerErrorText, type DaemonState } from "./dockerText";
import "./tabs.css";

export const DOCKER_REFRESH_MS = 10_000;

type ComposeAction = "up" | "down" | "logs";

const daemonBadges: Record<DaemonState, { tone: string; text: string }> = {
  running: { tone: "tone-accent", text: "docker.running" },
  stopped: { tone: "tone-error", text: "docker.stopped" },
  refused: { tone: "tone-error", text: "docker.refused" },
  unknown: { tone: "tone-warning", text: "common.unknown" },
};

export function DockerTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);
  const [output, setOutput] = useState<string | null>(null);
  const [running, setRunning] = useState<ComposeAction | null>(null);
  // A daemon that refuses this account, or a check that failed, is told from a stopped one;
  // a listing that failed says why instead of showing no containers. Both come back the
  // same on a second try; the refresh asks again.
  const daemon = useQuery({
    queryKey: keys.dockerStatus(),
    queryFn: api.checkDockerStatus,
    refetchInterval: DOCKER_REFRESH_MS,
    retry: false,
  });
  const containers = useQuery({
    queryKey: keys.dockerContainers(project.id),
    queryFn: () => api.listDockerContainers(project.localPath),
    refetchInterval: DOCKER_REFRESH_MS,
    retry: false,
  });
  const badge = daemonBadges[daemonState(daemon.data, daemon.error)];

  const act = async (action: ComposeAction) => {
    setError(null);
    setRunning(action);
    try {
      const call = action === "up" ? api.dockerComposeUp : action === "down" ? api.dockerComposeDown : api.dockerComposeLogs;
      const text = await call(project.localPath);
      setError(null);
      setOutput(text);
      if (action !== "logs") void containers.refetch();
    } catch (e) {
      setError(dockerErrorText(e, t));
    } finally {
      setRunning(null);
    }
  };

  const icon = (action: ComposeAction, Icon: typeof PlayIcon) => (running === action ? <Spinner size={12} /> : <Icon size={12} />);
  const list = containers.data ?? [];
  return (
    <div className="tab-section docker-tab">
      <div className="tab-head">
        <SectionHeading>{t("docker.title")}</SectionHeading>
        <div className="tab-head-actions docker-daemon">
          <span className="muted">{t("docker.daemon")}</span>
          {daemon.isPending ? <Spinner size={12} /> : <Badge className={badge.tone}>{t(badge.text)}</Badge>}
        </div>
      </div>
      {daemon.isError && (
        <div className="tab-line text-error docker-daemon-reason" role="status">
          {dockerErrorText(daemon.error, t)}
        </div>
      )}
      <div className="tab-head-actions">
        <Button size="sm" variant="accent" disabled={running !== null} onClick={() => void act("up")}>
          {icon("up", PlayIcon)}
          {t("docker.up")}
        </Button>
        <Button size="sm" variant="outline" disabled={running !== null} onClick={() => void act("down")}>
          {icon("down", StopIcon)}
          {t("docker.down")}
        </Button>
        <Button size="sm" variant="outline" disabled={running !== null} onClick={() => void act("logs")}>
          {icon("logs", FileIcon)}
          {t("docker.logs")}
        </Button>
      </div>
      {error !== null && (
        <Card className="tab-error-banner docker-error" role="alert">
          {error}
        </Card>
      )}
      {output !== null && <pre className="tab-output tab-output-tall docker-output">{output}</pre>}
      <div className="tab-head">
        <SectionHeading>{t("docker.containers")}</SectionHeading>
        <Button size="sm" variant="ghost" disabled={containers.isFetching} onClick={() => void containers.refetch()}>
          {containers.isFetching ? <Spinner size={12} /> : <RefreshIcon size={12} />}
          {t("common.refresh")}
        </Button>
      </div>
      {containers.isPending ? (
        <div className="tab-spinner">
          <Spinner />
        </div>
      ) : containers.isError ? (
        <Card className="tab-error-banner docker-list-error" role="alert">
          <div className="git-error-title">{t("docker.listFailed")}</div>
          {dockerErrorText(containers.error, t)}
        </Card>
      ) : list.length === 0 ? (
        <EmptyState title={t("docker.empty")} description={t("docker.emptyDesc")} />
      ) : (
        <Card className="tab-table-card">
          <table className="tab-table">
            <thead>
              <tr>
                <th>{t("common.name")}</th>
                <th>{t("docker.image")}</th>
                <th>{t("docker.state")}</th>
                <th>{t("common.status")}</th>
                <th>{t("docker.ports")}</th>
              </tr>
            </thead>
            <tbody>
              {list.map((c) => (
                <tr key={c.id}>
                  <td>{c.name}</td>
                  <td className="muted tab-code">{c.image}</td>
                  <td>
                    <Badge className={cx(c.state === "running" && "tone-accent")}>{c.state}</Badge>
                  </td>
                  <td className="muted">{c.status}</td>
                  <td className="muted tab-code">{c.ports}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Card>
      )}
    </div>
  );
}
