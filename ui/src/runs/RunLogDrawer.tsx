// The live output of the page's runs: a floating "Logs" pill when closed, a
// panel along the bottom when open.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Id } from "../bridge/types";
import { ChevronDownIcon, StopIcon, TerminalIcon } from "../components/icons";
import { Button, Select, cx } from "../components/primitives";
import { closeDrawer, openDrawer, stopRun, useRunStore, type LineText, type RunLine, type RunRecord, type RunState } from "./runStore";
import "./runs.css";

// A run can stream thousands of lines a second; the drawer follows at a
// steady pace instead of redrawing 2,000 blocks for every burst. While lines
// keep coming it waits twice as long as its last redraw took to show, so that
// a flood leaves the page time to take its lines in (a steady stream draws
// cheaply and keeps the short pace).
export const REDRAW_INTERVAL_MS = 100;
export const REDRAW_COST_FACTOR = 2;
export const LONGEST_REDRAW_WAIT_MS = 1000;

/** The wait before the next redraw after one that took `lastRedrawMs` to show. */
export function redrawWait(lastRedrawMs: number): number {
  return Math.min(LONGEST_REDRAW_WAIT_MS, Math.max(REDRAW_INTERVAL_MS, REDRAW_COST_FACTOR * lastRedrawMs));
}

// A run that was running and is no longer: its last lines are the ones the
// user waits for.
function aRunEnded(now: RunState, before: RunState): boolean {
  if (now.runs === before.runs) return false;
  for (const [runId, run] of now.runs) {
    if (run.status !== "running" && before.runs.get(runId)?.status === "running") return true;
  }
  return false;
}

// The user opened, closed or switched the drawer: shown at once.
const drawerMoved = (now: RunState, before: RunState) => now.drawerOpen !== before.drawerOpen || now.activeRunId !== before.activeRunId;

/** The store's state, redrawn at a pace that follows the cost of a redraw, and at once when a run ends or the drawer moves. */
export function useThrottledRunState(): RunState {
  const [state, setState] = useState(() => useRunStore.getState());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let gone = false;
    let drawing = false;
    let changed = false;
    let lastRedrawMs = 0;
    const schedule = () => {
      timer = setTimeout(redraw, redrawWait(lastRedrawMs));
    };
    const redraw = () => {
      timer = null;
      changed = false;
      drawing = true;
      const started = performance.now();
      setState(useRunStore.getState());
      // Timed until the task after the frame that shows it: rendering and painting included.
      requestAnimationFrame(() =>
        setTimeout(() => {
          drawing = false;
          lastRedrawMs = performance.now() - started;
          if (!gone && changed && timer === null) schedule();
        }),
      );
    };
    setState(useRunStore.getState());
    const unsubscribe = useRunStore.subscribe((now, before) => {
      if (aRunEnded(now, before) || drawerMoved(now, before)) {
        if (timer !== null) clearTimeout(timer);
        timer = null;
        changed = false;
        setState(now);
        return;
      }
      changed = true;
      if (!drawing && timer === null) schedule();
    });
    return () => {
      gone = true;
      if (timer !== null) clearTimeout(timer);
      unsubscribe();
    };
  }, []);
  return state;
}

// Control characters are shown as their visible symbols, so escapes and
// carriage returns read as text instead of vanishing.
const CONTROL_CHARS = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

export function visibleText(line: string): string {
  return line.replace(CONTROL_CHARS, (c) => (c === "\u007f" ? "\u2421" : String.fromCharCode(0x2400 + c.charCodeAt(0))));
}

export const statusTones: Record<string, string> = {
  running: "run-status-running",
  success: "run-status-success",
  failed: "run-status-failed",
  stopped: "run-status-stopped",
};

function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  return <span className={cx("run-status", statusTones[status] ?? "run-status-stopped")}>{t(`runLogs.${status}`, { defaultValue: status })}</span>;
}

// Whole class names: a flood of output redraws 2,000 lines many times.
const lineClass: Record<RunLine["stream"], string> = {
  stdout: "run-line run-line-stdout",
  stderr: "run-line run-line-stderr",
  system: "run-line run-line-system",
};

// Each line keeps its key from its arrival until it is trimmed: the store
// only ever drops lines from the front and adds them at the end, so a new
// list's keys follow from where its first line stood in the previous one.
// Lines are drawn in groups of consecutive keys, so that while a run streams a
// redraw only touches the first group (lines trimmed) and the last (lines added).
const GROUP_SIZE = 64;

interface KeyedLines {
  runId: Id;
  lines: readonly RunLine[];
  keys: number[];
  next: number;
}

function keyLines(previous: KeyedLines | null, runId: Id, lines: readonly RunLine[]): KeyedLines {
  if (previous && previous.runId === runId && previous.lines === lines) return previous;
  const keys: number[] = [];
  let next = previous?.runId === runId ? previous.next : 0;
  if (previous && previous.runId === runId && lines.length > 0) {
    const offset = previous.lines.indexOf(lines[0]);
    if (offset >= 0) {
      for (let i = 0; offset + i < previous.lines.length && lines[i] === previous.lines[offset + i]; i++) keys.push(previous.keys[offset + i]);
    }
  }
  while (keys.length < lines.length) keys.push(next++);
  return { runId, lines, keys, next };
}

function groupLines({ lines, keys }: KeyedLines): Array<{ key: number; lines: RunLine[]; keys: number[] }> {
  const groups: Array<{ key: number; lines: RunLine[]; keys: number[] }> = [];
  lines.forEach((line, i) => {
    const key = Math.floor(keys[i] / GROUP_SIZE);
    const last = groups.at(-1);
    if (last && last.key === key) {
      last.lines.push(line);
      last.keys.push(keys[i]);
    } else groups.push({ key, lines: [line], keys: [keys[i]] });
  });
  return groups;
}

const sameLines = (a: { lines: RunLine[] }, b: { lines: RunLine[] }) =>
  a.lines.length === b.lines.length && a.lines.every((line, i) => line === b.lines[i]);

const LineGroup = memo(function LineGroup({ lines, keys }: { lines: RunLine[]; keys: number[] }) {
  return (
    <div className="run-line-group">
      {lines.map((l, i) => (
        <div key={keys[i]} className={lineClass[l.stream]}>
          {l.text ? <PageLine text={l.text} /> : visibleText(l.line)}
        </div>
      ))}
    </div>
  );
}, sameLines);

// Its own component, so that it follows a change of language.
function PageLine({ text }: { text: LineText }) {
  const { t } = useTranslation();
  return visibleText(t(text.key, text.values));
}

function RunBody({ run, open }: { run: RunRecord; open: boolean }) {
  const body = useRef<HTMLDivElement>(null);
  const keyed = useRef<KeyedLines | null>(null);
  keyed.current = keyLines(keyed.current, run.runId, run.lines);
  const count = run.lines.length;
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = body.current.scrollHeight;
  }, [count, open, run.runId]);
  return (
    // Focusable, so that the keyboard can scroll the output too.
    <div ref={body} className="run-log-body" data-run-id={run.runId} tabIndex={0} role="log" aria-label={run.command}>
      {groupLines(keyed.current).map((g) => (
        <LineGroup key={g.key} lines={g.lines} keys={g.keys} />
      ))}
    </div>
  );
}

export function RunLogDrawer() {
  const { t } = useTranslation();
  const { runs, drawerOpen, activeRunId } = useThrottledRunState();
  const ordered = useMemo(() => [...runs.values()].sort((a, b) => b.startedAt - a.startedAt || b.runId - a.runId), [runs]);
  const runningCount = useMemo(() => ordered.filter((r) => r.status === "running").length, [ordered]);
  const active = activeRunId !== null ? (runs.get(activeRunId) ?? null) : null;

  if (ordered.length === 0) return null;

  if (!drawerOpen || !active) {
    return (
      <button type="button" className="run-log-pill glass" title={t("runLogs.show")} onClick={() => openDrawer(activeRunId ?? ordered[0].runId)}>
        {runningCount > 0 && <span className="run-pulse" aria-hidden="true" />}
        <TerminalIcon size={14} />
        <span>{t("runLogs.title")}</span>
        {runningCount > 0 && <span className="run-count">{runningCount}</span>}
      </button>
    );
  }

  return (
    <section className="run-log-drawer glass" aria-label={t("runLogs.title")}>
      <header className="run-log-header">
        <TerminalIcon size={14} />
        <span className="run-log-project">{active.projectName}</span>
        <span className="run-log-command" title={active.command}>
          {active.command}
        </span>
        <StatusBadge status={active.status} />
        {ordered.length > 1 && (
          <Select
            className="run-log-select"
            value={String(active.runId)}
            aria-label={t("runLogs.title")}
            onChange={(e) => openDrawer(Number(e.target.value) as Id)}>
            {ordered.map((r) => (
              <option key={r.runId} value={String(r.runId)}>
                {`#${r.runId} ${r.projectName} (${t(`runLogs.${r.status}`, { defaultValue: r.status })})`}
              </option>
            ))}
          </Select>
        )}
        <span className="run-log-spacer" />
        {active.status === "running" && (
          <Button size="sm" variant="danger" onClick={() => void stopRun(active.runId)}>
            <StopIcon size={12} />
            {t("common.stop")}
          </Button>
        )}
        <Button size="sm" variant="ghost" aria-label={t("nav.hideRunLogs")} title={t("nav.hideRunLogs")} onClick={closeDrawer}>
          <ChevronDownIcon size={14} />
        </Button>
      </header>
      <RunBody run={active} open={drawerOpen} />
    </section>
  );
}
