// The main window's one store of command runs: started through it, fed by the
// native side's "command-output" batches of lines and "command-finished"
// events, shown by the run-log drawer and read by the resume flow.
import { create } from "zustand";
import { listen, listenLines, RUN_LINE_LIMIT, type LineBatch } from "../bridge/bridge";
import { api } from "../bridge/commands";
import type { CommandRun, Id, RunOutput } from "../bridge/types";
import { parseTimestamp } from "../lib/format";

export type RunStream = "stdout" | "stderr" | "system";
export type RunStatus = "running" | "success" | "failed" | "stopped";

export interface RunLine {
  stream: RunStream;
  line: string;
  /** A line of the page's own, shown in the interface language; `line` holds its English. */
  text?: LineText;
}

export interface LineText {
  key: string;
  values: Record<string, string>;
}

export interface RunRecord {
  runId: Id;
  projectId: Id;
  projectName: string;
  command: string;
  status: RunStatus | string;
  exitCode: number | null;
  lines: readonly RunLine[];
  startedAt: number;
}

export type RunMap = ReadonlyMap<Id, RunRecord>;

export interface RunState {
  runs: RunMap;
  drawerOpen: boolean;
  activeRunId: Id | null;
  initialized: boolean;
}

export interface OutputEvent {
  runId: Id;
  stream: string;
  line: string;
  /** The line's place in its stream, as the native side counts it; absent if it did not say. */
  index?: number;
}
export interface FinishedEvent {
  runId: Id;
  exitCode: number | null;
  status: string;
}

export const useRunStore = create<RunState>(() => ({
  runs: new Map(),
  drawerOpen: false,
  activeRunId: null,
  initialized: false,
}));

function withRecord(runs: RunMap, record: RunRecord): RunMap {
  const next = new Map(runs);
  next.set(record.runId, record);
  return next;
}

/** The runs after one output line: unknown runs are left alone, the newest 2,000 lines kept. */
export function withOutputLine(runs: RunMap, event: OutputEvent): RunMap {
  return withOutputLines(runs, [event]);
}

export function finishedLine(status: string, exitCode: number | null): string {
  return exitCode === null ? `--- finished (${status}) ---` : `--- finished (${status}, exit ${exitCode}) ---`;
}

/** The runs after a run's end: its final status, exit code and closing line. */
export function withFinished(runs: RunMap, event: FinishedEvent): RunMap {
  const record = runs.get(event.runId);
  if (!record) return runs;
  const lines = [...record.lines, { stream: "system" as const, line: finishedLine(event.status, event.exitCode) }];
  return withRecord(runs, { ...record, status: event.status, exitCode: event.exitCode, lines });
}

/** System lines are appended without trimming; the next output line trims. */
export function withSystemLine(runs: RunMap, runId: Id, line: string, text?: LineText): RunMap {
  const record = runs.get(runId);
  if (!record) return runs;
  return withRecord(runs, { ...record, lines: [...record.lines, { stream: "system", line, ...(text ? { text } : {}) }] });
}

// Event payloads come from outside: anything malformed is dropped.
function asFinishedEvent(value: unknown): FinishedEvent | null {
  const e = value as Partial<FinishedEvent> | null;
  if (!e || typeof e.runId !== "number" || typeof e.status !== "string") return null;
  return { runId: e.runId, status: e.status, exitCode: typeof e.exitCode === "number" ? e.exitCode : null };
}

export interface RunStoreHooks {
  /** A run of this project started or ended: views that list runs refresh. */
  onRunChanged?: (projectId: Id) => void;
}

let hooks: RunStoreHooks = {};

// Events of runs the store does not hold (yet): `run_command` answers after
// the child has started, so a quick run's first lines, or even its end, can
// come before the run is registered. A few such runs are held, bounded.
const HELD_RUNS_LIMIT = 8;
interface HeldEvents {
  lines: OutputEvent[];
  finished: FinishedEvent | null;
}
const held = new Map<Id, HeldEvents>();

function holdFor(runId: Id): HeldEvents {
  let entry = held.get(runId);
  if (!entry) {
    entry = { lines: [], finished: null };
    held.set(runId, entry);
    if (held.size > HELD_RUNS_LIMIT) held.delete(held.keys().next().value!);
  }
  return entry;
}

/** The record with the events that came before it was registered. */
function withHeldEvents(record: RunRecord): RunRecord {
  const entry = held.get(record.runId);
  if (!entry) return record;
  held.delete(record.runId);
  let runs = withOutputLines(new Map([[record.runId, record]]), entry.lines);
  if (entry.finished) runs = withFinished(runs, entry.finished);
  return runs.get(record.runId)!;
}

/** The runs after a burst of output lines, each run's lines copied once. */
export function withOutputLines(runs: RunMap, events: readonly OutputEvent[], onUnknown: (event: OutputEvent) => void = () => undefined): RunMap {
  const added = new Map<Id, OutputEvent[]>();
  for (const event of events) {
    if (!runs.has(event.runId)) {
      onUnknown(event);
      continue;
    }
    let lines = added.get(event.runId);
    if (!lines) added.set(event.runId, (lines = []));
    lines.push(event);
  }
  if (added.size === 0) return runs;
  const next = new Map(runs);
  for (const [runId, events] of added) {
    const record = runs.get(runId)!;
    // Only the lines that stay get a line of their own: a burst is often longer than the window.
    const fresh = events.slice(Math.max(0, events.length - RUN_LINE_LIMIT)).map(toRunLine);
    const all = record.lines.length + fresh.length;
    const kept = all > RUN_LINE_LIMIT ? [...record.lines.slice(all - RUN_LINE_LIMIT), ...fresh] : [...record.lines, ...fresh];
    next.set(runId, { ...record, lines: kept });
  }
  return next;
}

const toRunLine = (event: OutputEvent): RunLine => ({ stream: event.stream === "stderr" ? "stderr" : "stdout", line: event.line });

// Output lines are applied in bursts: a run can print thousands of lines a
// second, and copying its 2,000 lines for each one keeps the page busy. Every
// reader of the lines flushes first, so nobody sees them late.
const FLUSH_DELAY_MS = 50;
const FLUSH_AT_LINES = 5_000;
let pendingOutput: OutputEvent[] = [];
let flushTimer: ReturnType<typeof setTimeout> | null = null;

function holdLine(event: OutputEvent) {
  const entry = holdFor(event.runId);
  entry.lines.push(event);
  if (entry.lines.length > RUN_LINE_LIMIT) entry.lines.shift();
}

/** Applies the output lines received so far. */
export function flushOutput() {
  if (flushTimer !== null) {
    clearTimeout(flushTimer);
    flushTimer = null;
  }
  if (pendingOutput.length === 0) return;
  const events = pendingOutput;
  pendingOutput = [];
  const { runs } = useRunStore.getState();
  const next = withOutputLines(runs, events, holdLine);
  if (next !== runs) useRunStore.setState({ runs: next });
}

function scheduleFlush() {
  if (pendingOutput.length >= FLUSH_AT_LINES) flushOutput();
  else flushTimer ??= setTimeout(flushOutput, FLUSH_DELAY_MS);
}

/** How many lines `split` would give of text whose lines are joined by line feeds. */
function lineCount(text: string): number {
  let count = 1;
  for (let nl = text.indexOf("\n"); nl >= 0; nl = text.indexOf("\n", nl + 1)) count += 1;
  return count;
}

/** The last `limit` lines of text whose lines are joined by line feeds, as `split` would give them. */
export function newestLines(text: string, limit: number): string[] {
  const lines: string[] = [];
  let end = text.length;
  while (lines.length < limit) {
    const nl = end === 0 ? -1 : text.lastIndexOf("\n", end - 1);
    lines.push(text.slice(nl + 1, end));
    if (nl < 0) break;
    end = nl;
  }
  return lines.reverse();
}

// How many lines of each stream of a live run the page read back after a
// reload: a line of a lower index is among them, whether it came before the
// read-back's answer or comes after it.
interface ReadBackCounts {
  stdout: number;
  stderr: number;
}
const readBack = new Map<Id, ReadBackCounts>();

function readBackHolds(event: OutputEvent): boolean {
  const counts = readBack.get(event.runId);
  if (!counts || event.index === undefined) return false;
  return event.index < (event.stream === "stderr" ? counts.stderr : counts.stdout);
}

// A batch is often far longer than a run keeps: only the lines that can stay
// are read out of it.
function applyOutputLines(batch: LineBatch) {
  const { runId, first } = batch;
  if (typeof runId !== "number") return;
  const stream = typeof batch.stream === "string" ? batch.stream : "stdout";
  const lines = newestLines(batch.lines, RUN_LINE_LIMIT);
  if (typeof first !== "number" || !Number.isSafeInteger(first) || first < 0) {
    for (const line of lines) pendingOutput.push({ runId, stream, line });
  } else {
    let index = first + lineCount(batch.lines) - lines.length;
    for (const line of lines) {
      const event = { runId, stream, line, index: index++ };
      if (!readBackHolds(event)) pendingOutput.push(event);
    }
  }
  scheduleFlush();
}

/** A run as it stands now, its latest output included. */
export function currentRun(runId: Id): RunRecord | undefined {
  flushOutput();
  return useRunStore.getState().runs.get(runId);
}

function applyFinished(payload: unknown) {
  const event = asFinishedEvent(payload);
  if (!event) return;
  flushOutput();
  const { runs } = useRunStore.getState();
  const next = withFinished(runs, event);
  if (next === runs) {
    holdFor(event.runId).finished = event;
    return;
  }
  useRunStore.setState({ runs: next });
  hooks.onRunChanged?.(next.get(event.runId)!.projectId);
}

// What initRunStore subscribed to, ended only by the reset for tests.
let subscriptions: (() => void)[] = [];

/** Subscribes to the run events, once per page; later calls do nothing. */
export async function initRunStore(options: RunStoreHooks = {}): Promise<void> {
  if (useRunStore.getState().initialized) return;
  hooks = options;
  useRunStore.setState({ initialized: true });
  subscriptions.push(await listenLines("command-output", applyOutputLines));
  subscriptions.push(await listen("command-finished", (e) => applyFinished(e.payload)));
  await restoreLiveRuns().catch(() => undefined);
}

const DRAWER_MEMORY_KEY = "dovrin.runLogDrawer";

function rememberDrawer(state: RunState) {
  try {
    window.sessionStorage.setItem(DRAWER_MEMORY_KEY, JSON.stringify({ open: state.drawerOpen, runId: state.activeRunId }));
  } catch {
    // Not writable: a reload starts with the drawer closed.
  }
}

function rememberedDrawer(): { open: boolean; runId: Id | null } {
  try {
    const value = JSON.parse(window.sessionStorage.getItem(DRAWER_MEMORY_KEY) ?? "null");
    if (value && typeof value.open === "boolean") return { open: value.open, runId: typeof value.runId === "number" ? value.runId : null };
  } catch {
    // Unreadable: as if nothing was remembered.
  }
  return { open: false, runId: null };
}

useRunStore.subscribe((state, previous) => {
  if (state.drawerOpen !== previous.drawerOpen || state.activeRunId !== previous.activeRunId) rememberDrawer(state);
});

/**
 * The lines a live run printed before the page started, as the native side
 * keeps them, the newest RUN_LINE_LIMIT of them: in the order they were
 * written where the answer tells it (`order`, a letter a line), else
 * standard output, then standard error.
 */
export function capturedLines(output: (Pick<RunOutput, "stdout" | "stderr"> & { order?: unknown }) | null): RunLine[] {
  if (!output) return [];
  const split = (text: string, stream: "stdout" | "stderr"): RunLine[] =>
    (text === "" ? [] : text.replace(/\n$/, "").split("\n")).map((line) => ({ stream, line }));
  const out = split(output.stdout, "stdout");
  const err = split(output.stderr, "stderr");
  // From outside: an order that is not all letters of the two streams tells nothing.
  const order = typeof output.order === "string" && /^[oe]*$/.test(output.order) ? output.order : "";
  // From the newest letter back, each takes its stream's last line left; a
  // letter whose line the native side no longer keeps takes none.
  const newest: RunLine[] = [];
  let outs = out.length;
  let errs = err.length;
  for (let i = order.length - 1; i >= 0 && newest.length < RUN_LINE_LIMIT; i--) {
    if (order[i] === "o" ? outs > 0 : errs > 0) newest.push(order[i] === "o" ? out[--outs] : err[--errs]);
  }
  return [...out.slice(0, outs), ...err.slice(0, errs), ...newest.reverse()].slice(-RUN_LINE_LIMIT);
}

function restoredRecord(row: CommandRun, projectName: string, output: RunOutput | null): RunRecord {
  return {
    runId: row.id,
    projectId: row.projectId,
    projectName,
    command: row.command,
    status: "running",
    exitCode: null,
    lines: [{ stream: "system", line: `$ ${row.command}` }, ...capturedLines(output)],
    startedAt: parseTimestamp(row.startedAt)?.getTime() ?? Date.now(),
  };
}

// The answer comes from outside: a count that is not one drops nothing.
const lineTotal = (value: unknown): number => (Number.isSafeInteger(value) && (value as number) >= 0 ? (value as number) : 0);

/**
 * Lines on their way while a live run was read back reach the page before
 * or after the answer: from now on those the answer holds are dropped, the
 * ones held already and any still to come.
 */
function noteReadBack(runId: Id, output: RunOutput) {
  readBack.set(runId, { stdout: lineTotal(output.stdoutLines), stderr: lineTotal(output.stderrLines) });
  flushOutput();
  const entry = held.get(runId);
  if (entry) entry.lines = entry.lines.filter((e) => !readBackHolds(e));
}

/**
 * After a reload the page has lost the runs it started while the native side
 * still runs them: read the live ones back with what they printed so far, so
 * that they can be followed and stopped again.
 */
async function restoreLiveRuns(): Promise<void> {
  const live = new Set((await api.getRunningProcesses()).map((r) => r.runId));
  if (live.size === 0) return;
  const [projectIds, projects] = await Promise.all([api.getRunningProjectIds(), api.listProjects()]);
  const names = new Map(projects.map((p) => [p.id, p.name]));
  const restored: RunRecord[] = [];
  for (const projectId of projectIds) {
    let rows = await api.listCommandRuns(projectId, 50);
    // A live run older than the newest 50 rows: read them all.
    if (!rows.some((r) => live.has(r.id))) rows = await api.listCommandRuns(projectId, -1);
    for (const row of rows) {
      if (!live.has(row.id)) continue;
      const output = await api.getRunOutput(row.id).catch(() => null);
      if (output) noteReadBack(row.id, output);
      restored.push(restoredRecord(row, names.get(projectId) ?? "", output));
    }
  }
  flushOutput();
  let runs = useRunStore.getState().runs;
  for (const record of restored) {
    if (!runs.has(record.runId)) runs = withRecord(runs, withHeldEvents(record));
  }
  const memory = rememberedDrawer();
  const drawer = memory.runId !== null && runs.has(memory.runId) ? { drawerOpen: memory.open, activeRunId: memory.runId } : {};
  useRunStore.setState({ runs, ...drawer });
}

export interface StartRunInput {
  projectId: Id;
  projectName: string;
  command: string;
  cwd: string;
  commandId?: Id | null;
  sessionId?: Id | null;
}

/** Starts a command and opens the drawer on it; a failure reaches the caller and changes nothing. */
export async function startRun(input: StartRunInput): Promise<Id> {
  const runId = await api.runCommand({
    projectId: input.projectId,
    command: input.command,
    cwd: input.cwd,
    ...(input.commandId != null ? { commandId: input.commandId } : {}),
    ...(input.sessionId != null ? { sessionId: input.sessionId } : {}),
  });
  flushOutput();
  const record = withHeldEvents({
    runId,
    projectId: input.projectId,
    projectName: input.projectName,
    command: input.command,
    status: "running",
    exitCode: null,
    lines: [{ stream: "system", line: `$ ${input.command}` }],
    startedAt: Date.now(),
  });
  useRunStore.setState((s) => ({ runs: withRecord(s.runs, record), drawerOpen: true, activeRunId: runId }));
  hooks.onRunChanged?.(input.projectId);
  return runId;
}

export function appendSystemLine(runId: Id, line: string, text?: LineText) {
  flushOutput();
  const { runs } = useRunStore.getState();
  const next = withSystemLine(runs, runId, line, text);
  if (next !== runs) useRunStore.setState({ runs: next });
}

/** Asks the native side to stop; the run ends when its "command-finished" arrives. */
export async function stopRun(runId: Id): Promise<void> {
  await api.stopProcess(runId).catch(() => undefined);
}

export function openDrawer(runId?: Id | null) {
  useRunStore.setState((s) => ({ drawerOpen: true, activeRunId: runId ?? s.activeRunId }));
}

export function closeDrawer() {
  useRunStore.setState({ drawerOpen: false });
}

/** The ids of projects with a run in state "running", sorted, as one comparable text. */
export function runningProjectKey(runs: RunMap): string {
  const ids = new Set<Id>();
  for (const run of runs.values()) if (run.status === "running") ids.add(run.projectId);
  return [...ids].sort((a, b) => a - b).join(",");
}

/**
 * For tests: the store as at page start, subscribed to nothing. A test feeds
 * it events as the page gets them, through the events socket of
 * `src/test/fakeEvents.ts` after `initRunStore`.
 */
export function resetRunStoreForTests() {
  for (const end of subscriptions) end();
  subscriptions = [];
  hooks = {};
  held.clear();
  readBack.clear();
  pendingOutput = [];
  if (flushTimer !== null) clearTimeout(flushTimer);
  flushTimer = null;
  useRunStore.setState({ runs: new Map(), drawerOpen: false, activeRunId: null, initialized: false });
}
