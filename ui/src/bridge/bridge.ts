// The page's one carrier to the native side: commands as POST /ipc/<name>
// with the window's token, events over the /events WebSocket.
import { UNKNOWN_TOKEN_TEXT, markEvents, markSessionRefused } from "./connection";

export const TOKEN_HEADER = "X-Dovrin-Token";

/** The window's token, from the page's own address (?token=...). */
export function pageToken(location: Pick<Location, "search"> = window.location): string {
  return new URLSearchParams(location.search).get("token") ?? "";
}

export type InvokeBody = { kind: "json"; args?: unknown } | { kind: "bytes"; bytes: Uint8Array; headers?: Record<string, string> };

/** A failed call: the message is the native error's text, unchanged. */
export class InvokeError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "InvokeError";
  }
}

async function failureText(response: Response): Promise<string> {
  const text = await response.text();
  try {
    const value = JSON.parse(text);
    if (typeof value === "string") return value;
  } catch {
    // Not JSON: show the body as it came.
  }
  return text || `${response.status} ${response.statusText}`;
}

/** Sends one call and resolves to its JSON result, or to the raw bytes of a raw answer. */
export async function send(command: string, body: InvokeBody = { kind: "json" }): Promise<unknown> {
  const headers: Record<string, string> = { [TOKEN_HEADER]: pageToken() };
  let payload: BodyInit;
  if (body.kind === "json") {
    headers["Content-Type"] = "application/json";
    payload = JSON.stringify(body.args ?? {});
  } else {
    headers["Content-Type"] = "application/octet-stream";
    Object.assign(headers, body.headers);
    payload = body.bytes as Uint8Array<ArrayBuffer>;
  }
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, { method: "POST", headers, body: payload });
  if (!response.ok) {
    const text = await failureText(response);
    if (response.status === 403 && text === UNKNOWN_TOKEN_TEXT) markSessionRefused();
    throw new InvokeError(text, response.status);
  }
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) return new Uint8Array(await response.arrayBuffer());
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

/** Calls a command with a JSON argument object; the result unchanged. No retry, no time-out. */
export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return send(command, { kind: "json", args }) as Promise<T>;
}

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

type Handler = (event: NativeEvent<unknown>) => void;

/**
 * The newest output lines the page keeps of a run. The events socket tells the
 * native side, which gives a page that fell behind as many of the newest lines
 * it missed.
 */
export const RUN_LINE_LIMIT = 2000;

/** A run's output lines, the one shape they come in: the lines joined by line feeds (no line holds one). */
export interface LineBatch {
  event: string;
  runId: unknown;
  stream: unknown;
  /** The stream's index of the first line. */
  first?: unknown;
  lines: string;
}
export type LinesHandler = (batch: LineBatch) => void;

// A listener takes an event's lone events or its batches of lines.
interface Listener {
  onEvent?: Handler;
  onLines?: LinesHandler;
}

// One socket per page; listeners are routed by event name. A socket that
// closes after it was open is reopened while anything listens, and the events
// are registered again on the new one.
const listeners = new Map<string, Set<Listener>>();
let socket: WebSocket | null = null;
let socketOpen: Promise<void> | null = null;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
// The first retry soon, then less and less often while dovrin stays away.
const FIRST_RECONNECT_MS = 2_000;
const LAST_RECONNECT_MS = 30_000;
let reconnectDelay = FIRST_RECONNECT_MS;

function call<T>(handler: (value: T) => void, value: T): void {
  try {
    handler(value);
  } catch (error) {
    console.error(error);
  }
}

// An element of a message is a lone event, {event, payload}, or a run's
// output lines as one element, {event, runId, stream, lines}: one string to
// read instead of an event each. It reaches the listeners of its event that
// take its kind; a copy of the set, so that listeners that subscribe or end a
// subscription change only the next element's round.
function dispatchElement(element: unknown): void {
  if (element === null || typeof element !== "object") return;
  const set = listeners.get((element as { event?: unknown }).event as string);
  if (!set) return;
  if (typeof (element as LineBatch).lines === "string") {
    for (const listener of [...set]) if (listener.onLines) call(listener.onLines, element as LineBatch);
  } else {
    for (const listener of [...set]) if (listener.onEvent) call(listener.onEvent, element as NativeEvent<unknown>);
  }
}

function connect(): Promise<void> {
  if (socketOpen) return socketOpen;
  socketOpen = new Promise<void>((resolve) => {
    const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
    const ws = new WebSocket(`${scheme}//${window.location.host}/events?token=${encodeURIComponent(pageToken())}&lines=${RUN_LINE_LIMIT}`);
    let opened = false;
    socket = ws;
    ws.addEventListener("open", () => {
      opened = true;
      reconnectDelay = FIRST_RECONNECT_MS;
      markEvents(false);
      resolve();
    });
    ws.addEventListener("message", (message) => {
      let parsed: unknown;
      try {
        parsed = JSON.parse(String(message.data));
      } catch {
        return;
      }
      // The native side sends the events that are ready at once as one array;
      // each listener still sees one event at a time, in order.
      for (const event of Array.isArray(parsed) ? parsed : [parsed]) dispatchElement(event);
    });
    ws.addEventListener("close", () => {
      // Resolve even when the socket never opened, so that listen() does not hang;
      // the next listen() reconnects.
      resolve();
      if (socket !== ws) return;
      socket = null;
      socketOpen = null;
      if (opened) {
        markEvents(true);
        scheduleReconnect();
      }
    });
  });
  return socketOpen;
}

function scheduleReconnect() {
  if (reconnectTimer !== null) return;
  const delay = reconnectDelay;
  reconnectDelay = Math.min(reconnectDelay * 2, LAST_RECONNECT_MS);
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    if (listeners.size === 0 || socket) return;
    void connect().then(() => {
      if (!socket) {
        scheduleReconnect();
        return;
      }
      for (const event of listeners.keys()) void invoke("plugin:event|listen", { event, target: { kind: "Any" } }).catch(() => undefined);
    });
  }, delay);
}

/**
 * Subscribes to a native event. Resolves, once the native side has
 * registered it, to the operation that ends the subscription.
 */
export function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<() => void> {
  return subscribe(event, { onEvent: handler as Handler });
}

/** Subscribes to a run's output lines of this event, each batch as one call; the same otherwise as `listen`. */
export function listenLines(event: string, handler: LinesHandler): Promise<() => void> {
  return subscribe(event, { onLines: handler });
}

async function subscribe(event: string, listener: Listener): Promise<() => void> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(listener);
  const remove = () => {
    const set = listeners.get(event);
    set?.delete(listener);
    if (set?.size === 0) listeners.delete(event);
  };
  try {
    await connect();
    const id = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" } });
    return () => {
      remove();
      void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => undefined);
    };
  } catch (error) {
    remove();
    throw error;
  }
}
