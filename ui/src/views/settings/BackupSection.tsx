// Backup to one JSON file and restore from it. The native side makes and
// checks the document; the page only moves it between that side and a file.
import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api, keys } from "../../bridge/commands";
import type { Settings } from "../../bridge/types";
import { getVersion, openDialog, readTextFile, saveDialog, writeTextFile } from "../../bridge/services";
import { ConfirmDialog } from "../../components/confirmDialog";
import { Button, Spinner } from "../../components/primitives";
import { applyLanguage } from "../../i18n";
import { errorText } from "../errors";
import { DownloadIcon, UploadIcon } from "../icons";
import { backupFileName } from "./agentTools";

export function useAppVersion() {
  return useQuery({ queryKey: keys.appVersion(), queryFn: getVersion, staleTime: Infinity });
}

export function BackupSection() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const version = useAppVersion();
  const [notice, setNoticeText] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);
  // The native side makes one backup or restore at a time and refuses a second.
  const [backingUp, setBackingUp] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  // The section ends the page: a failure drawn below the buttons would be out of sight.
  const failureBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (failure) failureBox.current?.scrollIntoView({ block: "nearest" });
  }, [failure]);

  const setNotice = (text: string) => {
    setFailure(null);
    setNoticeText(text);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setNoticeText(null), 3_000);
  };
  const start = () => {
    setNoticeText(null);
    setFailure(null);
  };

  const backup = async () => {
    start();
    try {
      setBackingUp(true);
      const json = await api.createBackup(version.data ?? "").finally(() => setBackingUp(false));
      const path = await saveDialog({ defaultPath: backupFileName() });
      if (typeof path !== "string" || path === "") return;
      await writeTextFile(path, json);
      setNotice(t("settings.backupComplete"));
    } catch (error) {
      setFailure(`${t("settings.backupFailed")}: ${errorText(error)}`);
    }
  };

  const restore = async () => {
    start();
    let path: string | null;
    try {
      path = await openDialog({ filters: [{ name: "JSON", extensions: ["json"] }] });
    } catch (error) {
      // No dialog could be shown: say so rather than doing nothing.
      setFailure(`${t("settings.restoreFailed")}: ${errorText(error)}`);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    const confirmed = await ConfirmDialog.confirm({
      title: t("settings.restoreTitle"),
      message: t("settings.restoreWarning"),
      confirmLabel: t("settings.restoreConfirm"),
      cancelLabel: t("common.cancel"),
      danger: true,
    });
    if (!confirmed) return;
    setRestoring(true);
    try {
      const text = await readTextFile(path);
      await api.restoreBackup(text);
      await queryClient.invalidateQueries();
      const language = queryClient.getQueryData<Settings>(keys.settings())?.language;
      if (language) applyLanguage(language);
      setNotice(t("settings.restoreComplete"));
    } catch (error) {
      setFailure(`${t("settings.restoreFailed")}: ${errorText(error)}`);
    } finally {
      setRestoring(false);
    }
  };

  return (
    <div className="backup">
      <div className="backup-row">
        <Button size="sm" disabled={restoring || backingUp} onClick={() => void backup()}>
          <DownloadIcon size={12} />
          {t("settings.createBackup")}
        </Button>
        <Button size="sm" disabled={restoring || backingUp} onClick={() => void restore()}>
          {restoring ? <Spinner size={12} /> : <UploadIcon size={12} />}
          {t("settings.restoreBackup")}
        </Button>
        {notice && (
          <span className="backup-notice" role="status">
            {notice}
          </span>
        )}
      </div>
      {failure && (
        <div ref={failureBox} className="form-error backup-failure" role="alert">
          {failure}
        </div>
      )}
    </div>
  );
}
