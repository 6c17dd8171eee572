// The scan page: point at a base folder, pick the detected projects, register them.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useHomePath } from "../../platform/linuxTerms";
import { useNavigate } from "react-router-dom";
import { api, keys } from "../../bridge/commands";
import { openDialog } from "../../bridge/services";
import type { ScanCandidate } from "../../bridge/types";
import { CheckIcon, FolderIcon } from "../../components/icons";
import { Badge, Button, EmptyState, HelpTooltip, Spinner, TextInput, cx } from "../../components/primitives";
import { registerCandidates, type RegisterOutcome, type RegisterProgress } from "./registerCandidates";
import "./scan.css";

const SCAN_DEPTH = 3;

// A folder whose path is not UTF-8 cannot be kept in the catalogue, whose paths are text.
function isSelectable(candidate: ScanCandidate): boolean {
  return !candidate.alreadyRegistered && !candidate.pathNotUtf8;
}

function selectablePaths(candidates: readonly ScanCandidate[]): Set<string> {
  return new Set(candidates.filter(isSelectable).map((c) => c.path));
}

export function ScanView() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { data: settings } = useQuery({ queryKey: keys.settings(), queryFn: api.getSettings, staleTime: 60_000 });
  const defaultDir = settings?.defaultProjectDir ?? "";
  const pathPlaceholder = useHomePath(t("scan.pathPlaceholder"));

  const [path, setPath] = useState("");
  const [touched, setTouched] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [scanError, setScanError] = useState("");
  const [candidates, setCandidates] = useState<ScanCandidate[]>([]);
  const [scanned, setScanned] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [registering, setRegistering] = useState(false);
  const [progress, setProgress] = useState<RegisterProgress | null>(null);
  const [done, setDone] = useState<RegisterOutcome | null>(null);
  const doneBox = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (path === "" && !touched && defaultDir) setPath(defaultDir);
  }, [path, touched, defaultDir]);

  useEffect(() => {
    if (done) doneBox.current?.scrollIntoView({ behavior: "smooth", block: "center" });
  }, [done]);

  const selectable = useMemo(() => candidates.filter(isSelectable), [candidates]);
  const selectedCount = selectable.filter((c) => selected.has(c.path)).length;
  const trimmed = path.trim();

  const choose = async () => {
    const picked = await openDialog(defaultDir ? { directory: true, defaultPath: defaultDir } : { directory: true }).catch(() => null);
    if (typeof picked === "string") {
      setTouched(true);
      setPath(picked);
    }
  };

  const scan = async () => {
    if (trimmed === "" || scanning) return;
    setScanning(true);
    setScanError("");
    setCandidates([]);
    setSelected(new Set());
    setDone(null);
    setScanned(false);
    try {
      const found = await api.scanDirectory(trimmed, SCAN_DEPTH);
      setCandidates(found);
      setSelected(selectablePaths(found));
      setScanned(true);
    } catch (error) {
      // Fixed English in both languages, as the native message it carries.
      setScanError(`Scan error: ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      setScanning(false);
    }
  };

  const toggle = (candidate: ScanCandidate) => {
    if (!isSelectable(candidate)) return;
    setSelected((old) => {
      const next = new Set(old);
      if (next.has(candidate.path)) next.delete(candidate.path);
      else next.add(candidate.path);
      return next;
    });
  };

  const register = async () => {
    const list = selectable.filter((c) => selected.has(c.path));
    if (list.length === 0) return;
    setRegistering(true);
    setDone(null);
    const outcome = await registerCandidates(list, setProgress);
    await queryClient.invalidateQueries({ queryKey: keys.projects() });
    setProgress(null);
    setRegistering(false);
    setDone(outcome);
  };

  return (
    <div className="scan-view" data-view="scan">
      <div>
        <h1 className="scan-title">
          {t("scan.title")} <HelpTooltip text={t("scan.help")} />
        </h1>
        <p className="scan-description">{t("scan.description")}</p>
      </div>

      <div className="scan-path-row">
        <TextInput
          className="scan-path"
          value={path}
          placeholder={pathPlaceholder}
          onChange={(e) => {
            setTouched(true);
            setPath(e.target.value);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") void scan();
          }}
        />
        <Button size="sm" onClick={() => void choose()}>
          <FolderIcon size={14} />
          {t("scan.choose")}
        </Button>
        <Button size="sm" variant="primary" data-action="scan" disabled={scanning || trimmed === ""} onClick={() => void scan()}>
          {scanning && <Spinner size={14} />}
          {t("scan.scan")}
        </Button>
      </div>

      {scanError && (
        <div className="scan-error" role="alert">
          {scanError}
        </div>
      )}

      {scanned &&
        !scanning &&
        (candidates.length === 0 ? (
          <EmptyState title={t("scan.emptyTitle")} description={t("scan.emptyDesc")} />
        ) : (
          <div className="scan-results">
            <div className="scan-found-row">
              <span className="scan-found">{t("scan.found", { count: candidates.length })}</span>
              <Button size="sm" variant="ghost" disabled={selectable.length === 0} onClick={() => setSelected(selectablePaths(candidates))}>
                {t("scan.selectAll")}
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setSelected(new Set())}>
                {t("scan.clearSelection")}
              </Button>
            </div>
            <CandidateTable candidates={candidates} selected={selected} onToggle={toggle} />
            {!done && (
              <div className="scan-register-row">
                <Button variant="primary" data-action="register" disabled={registering || selectedCount === 0} onClick={() => void register()}>
                  {registering && <Spinner size={14} />}
                  {t("scan.registerSelected", { count: selectedCount })}
                </Button>
                {registering && progress && <span className="scan-progress">{t("scan.registering", { ...progress })}</span>}
              </div>
            )}
            {done && (
              <div ref={doneBox} className="scan-done" data-testid="scan-done">
                <div className="scan-done-count">{t("scan.doneCount", { count: done.count })}</div>
                {done.errors.length > 0 && (
                  <>
                    <div>{t("scan.doneErrors")}</div>
                    {done.errors.map((line, i) => (
                      <div key={i} className="scan-error">
                        {line}
                      </div>
                    ))}
                  </>
                )}
                <Button size="sm" variant="primary" onClick={() => navigate("/projects")}>
                  {t("scan.viewProjects")}
                </Button>
              </div>
            )}
          </div>
        ))}
    </div>
  );
}

function CandidateTable({
  candidates,
  selected,
  onToggle,
}: {
  candidates: readonly ScanCandidate[];
  selected: ReadonlySet<string>;
  onToggle: (candidate: ScanCandidate) => void;
}) {
  const { t } = useTranslation();
  const mark = (on: boolean) => (on ? <CheckIcon size={14} className="scan-check" /> : null);
  return (
    <div className="scan-table table-block app-table-scroll">
      <div className="table-block-inner">
        <div className="scan-grid project-list-table-header">
          <span />
          <span>{t("scan.colName")}</span>
          <span>{t("scan.colPath")}</span>
          <span>{t("scan.colDetected")}</span>
          <span className="scan-centre">{t("scan.colGit")}</span>
          <span className="scan-centre">{t("scan.colDocker")}</span>
          <span className="scan-centre">{t("scan.colReadme")}</span>
          <span />
        </div>
        <div className="scan-body">
          {candidates.map((c, i) => (
            <div
              // Two paths that are not UTF-8 can read the same.
              key={`${i}:${c.path}`}
              className={cx("scan-grid", "scan-row", !isSelectable(c) && "scan-row-registered", c.pathNotUtf8 && "scan-row-left-out")}
              data-path={c.path}
              onClick={() => onToggle(c)}>
              <input
                type="checkbox"
                aria-label={c.name}
                checked={isSelectable(c) && selected.has(c.path)}
                disabled={!isSelectable(c)}
                onClick={(e) => e.stopPropagation()}
                onChange={() => onToggle(c)}
              />
              <span className="scan-name" title={c.name}>
                {c.name}
              </span>
              <span className="scan-path-cell" title={c.path}>
                <bdi dir="ltr">{c.path}</bdi>
              </span>
              {c.pathNotUtf8 ? (
                <span className="scan-hint scan-left-out-reason" title={t("scan.pathNotUtf8")}>
                  {t("scan.pathNotUtf8")}
                </span>
              ) : (
                <span className="scan-hint">{c.hint ?? ""}</span>
              )}
              <span className="scan-centre">{mark(c.hasGit)}</span>
              <span className="scan-centre">{mark(c.hasDocker)}</span>
              <span className="scan-centre">{mark(c.hasReadme)}</span>
              <span className="scan-right">
                {c.alreadyRegistered && <Badge className="tone-muted">{t("scan.registered")}</Badge>}
                {c.pathNotUtf8 && <Badge className="tone-warning">{t("scan.leftOut")}</Badge>}
              </span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
