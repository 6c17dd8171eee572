// The project's own shell inside the main window: the page keeps a box, and
// the native terminal view is laid over it.
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../../bridge/commands";
import { TerminalIcon } from "../../../components/icons";
import { Button, cx } from "../../../components/primitives";
import { ExternalLinkIcon, RotateCcwIcon } from "../../icons";
import { useOpen } from "../openFailure";
import type { ProjectTabProps } from "../projectTabs";
import { useLastFrame } from "./lastFrames";
import { forgetShellExit, useShellExit } from "./shellExits";
import { attachTerminalBox } from "./terminalBox";
import "./terminal.css";

export function TerminalTab({ project }: ProjectTabProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  // A new session re-attaches, and the first placement then starts a new shell.
  const [session, setSession] = useState(0);
  const projectId = project.id;
  const localPath = project.localPath;
  const shellExit = useShellExit(projectId);
  const lastFrame = useLastFrame(projectId);

  // The working directory only matters to the first show, so a change of it does not re-attach.
  const firstDirectory = useEffectEvent(() => localPath);
  useEffect(
    () => attachTerminalBox({ box: () => box.current, projectId, workingDirectory: firstDirectory(), onShowResult: setError }),
    [projectId, session],
  );

  const newSession = async () => {
    try {
      await api.resetEmbeddedTerminal(projectId);
      forgetShellExit(projectId);
      setSession((n) => n + 1);
    } catch {
      // The old view stays.
    }
  };

  const open = useOpen();
  const openExternally = async () => {
    const settings = await api.getSettings();
    await api.openInTerminal(localPath, settings.terminalApp || "Terminal");
  };

  return (
    <div className="terminal-tab">
      <div className="terminal-head">
        <div className="terminal-heading">
          <TerminalIcon size={16} />
          <div className="terminal-heading-text">
            <div className="terminal-title">{t("terminal.title")}</div>
            <div className="terminal-path" title={localPath}>
              {localPath}
            </div>
          </div>
        </div>
        <div className="terminal-actions">
          <Button size="sm" onClick={() => void newSession()}>
            <RotateCcwIcon size={12} />
            {t("terminal.newSession")}
          </Button>
          <Button size="sm" onClick={() => open(openExternally())}>
            <ExternalLinkIcon size={12} />
            {t("terminal.openExternally")}
          </Button>
        </div>
      </div>
      {shellExit !== null && (
        <div className="terminal-exited" role="status">
          {shellExit.closed
            ? t("terminal.shellClosed")
            : shellExit.atOnce
              ? t("terminal.shellEndedAtOnce", { status: shellExit.status })
              : t("terminal.shellExited", { status: shellExit.status })}
        </div>
      )}
      <div className={cx("terminal-host", lastFrame !== null && "terminal-host-stand-in")} ref={box} data-terminal-host="">
        {/* Seen only while the view is hidden: under the view it is covered.
            Decoded as it is painted: a large image decoded on the side would
            leave the box empty for the paint that comes before the hide. */}
        {lastFrame !== null && <img className="terminal-last-frame" src={lastFrame} alt="" decoding="sync" />}
        {error !== null && (
          <div className="terminal-error" role="alert">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
