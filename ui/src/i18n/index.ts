// The page's interface text layer: both tables, the stored language choice and
// the lookup used inside and outside views.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./en";
import { ja } from "./ja";

export type Language = "en" | "ja";

export const LANGUAGE_STORAGE_KEY = "lang";

export const languageOptions: ReadonlyArray<{ code: Language; label: string }> = [
  { code: "en", label: "English" },
  { code: "ja", label: "日本語" },
];

export const tables = { en, ja } as const;

export function isLanguage(value: unknown): value is Language {
  return value === "en" || value === "ja";
}

/** The language last applied in this origin, "en" for anything else. */
export function storedLanguage(): Language {
  try {
    const value = window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
    return isLanguage(value) ? value : "en";
  } catch {
    return "en";
  }
}

export const i18n = i18next.createInstance();

// The document says which language its text is in (screen readers, fonts);
// a code without a table shows English.
function markDocument(code: string) {
  document.documentElement.lang = isLanguage(code) ? code : "en";
}

/** Synchronous set-up, so the first drawing already has the right language. */
export function initI18n(language: string = storedLanguage()) {
  if (i18n.isInitialized) {
    void i18n.changeLanguage(language);
    return i18n;
  }
  i18n.on("languageChanged", markDocument);
  void i18n.use(initReactI18next).init({
    resources: { en: { translation: en }, ja: { translation: ja } },
    lng: language,
    fallbackLng: "en",
    initAsync: false,
    interpolation: { escapeValue: false },
    returnNull: false,
    showSupportNotice: false,
  });
  return i18n;
}

/** Makes `code` the active language (any code; unknown ones fall back to English) and remembers it. */
export function applyLanguage(code: string) {
  void i18n.changeLanguage(code);
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // Not writable: the choice still applies to this page.
  }
}

/** The active language as the formatters need it. */
export function activeLanguage(): string {
  return i18n.language ?? "en";
}

/** Lookup outside views, against the page's active language. */
export function t(key: string, options?: Record<string, unknown>): string {
  return String(i18n.t(key, options as never));
}
