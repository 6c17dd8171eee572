/** A failure's text as the native side or the framework gave it. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
