// Set-up of both test projects: vi.waitFor and vi.waitUntil default to a
// second, which a loaded machine exceeds; a call that names no limit gets the
// hang limit instead.
import { vi } from "vitest";
import { HANG_MS } from "./hang";

type Options = { timeout?: number; interval?: number } | number | undefined;

const withHangLimit = (options: Options) => (typeof options === "number" ? options : { ...options, timeout: options?.timeout ?? HANG_MS });

const waitFor = vi.waitFor.bind(vi);
const waitUntil = vi.waitUntil.bind(vi);
vi.waitFor = ((callback, options?: Options) => waitFor(callback, withHangLimit(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback, options?: Options) => waitUntil(callback, withHangLimit(options))) as typeof vi.waitUntil;
