// Times from the store (UTC "YYYY-MM-DD HH:MM:SS") and RFC 3339 texts,
// shown in the interface language.
import { activeLanguage, t } from "../i18n";

const DAY_MS = 86_400_000;

export function parseTimestamp(text: string | null | undefined): Date | null {
  if (!text) return null;
  const iso = text.includes("T") ? text : `${text.replace(" ", "T")}Z`;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function daysSince(text: string | null | undefined, now: number = Date.now()): number | null {
  const date = parseTimestamp(text);
  return date ? Math.floor((now - date.getTime()) / DAY_MS) : null;
}

export function formatRelative(text: string | null | undefined, now: number = Date.now()): string {
  const d = daysSince(text, now);
  if (d === null) return t("format.never");
  if (d === 0) return t("format.today");
  if (d === 1) return t("format.yesterday");
  if (d < 30) return t("format.daysAgo", { count: d });
  if (d < 365) return t("format.monthsAgo", { count: Math.floor(d / 30) });
  return t("format.yearsAgo", { count: Math.floor(d / 365) });
}

// Building a formatter is costly (about a millisecond), and long lists format
// a time per row; one formatter per language serves them all.
const dateTimeFormats = new Map<string, Intl.DateTimeFormat>();

function dateTimeFormat(locale: string): Intl.DateTimeFormat {
  let format = dateTimeFormats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
    dateTimeFormats.set(locale, format);
  }
  return format;
}

/**
 * Builds the formatter of the interface language while the page is idle:
 * the first one also loads the engine's locale data, which takes a tenth of
 * a second that the first project page would otherwise wait for.
 */
export function prepareDateTimeFormat() {
  const build = () => dateTimeFormat(activeLanguage() === "ja" ? "ja-JP" : "en-US").format(0);
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(build);
  else window.setTimeout(build, 0);
}

export function formatDateTime(text: string | null | undefined): string {
  const date = parseTimestamp(text);
  if (!date) return "-";
  return dateTimeFormat(activeLanguage() === "ja" ? "ja-JP" : "en-US").format(date);
}
