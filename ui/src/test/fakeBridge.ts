// A stand-in for the native side in unit tests: records every call made
// through fetch and answers from a table of handlers.
import { vi } from "vitest";

export interface RecordedCall {
  command: string;
  token: string | null;
  contentType: string | null;
  headers: Headers;
  body: unknown;
  bytes: Uint8Array | null;
}

type Answer = { status?: number; json?: unknown; bytes?: Uint8Array };

export function fakeBridge(answers: Record<string, (call: RecordedCall) => Answer | Promise<Answer>> = {}) {
  const calls: RecordedCall[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const command = decodeURIComponent(url.replace(/^.*\/ipc\//, ""));
    const headers = new Headers(init?.headers);
    const contentType = headers.get("Content-Type");
    let body: unknown = null;
    let bytes: Uint8Array | null = null;
    if (contentType === "application/json") body = JSON.parse(String(init?.body));
    else bytes = init?.body as Uint8Array;
    const call = { command, token: headers.get("X-Dovrin-Token"), contentType, headers, body, bytes };
    calls.push(call);
    const handler = answers[command];
    const answer: Answer = handler ? await handler(call) : { json: null };
    const status = answer.status ?? 200;
    if (answer.bytes) {
      return new Response(answer.bytes as Uint8Array<ArrayBuffer>, { status, headers: { "Content-Type": "application/octet-stream" } });
    }
    return new Response(JSON.stringify(answer.json ?? null), { status, headers: { "Content-Type": "application/json" } });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { calls, fetchMock };
}
