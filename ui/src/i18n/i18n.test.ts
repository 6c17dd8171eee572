import { beforeEach, describe, expect, it } from "vitest";
import { en } from "./en";
import { ja } from "./ja";
import { applyLanguage, i18n, initI18n, storedLanguage, t } from "./index";

type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === "string") out.set(key, v);
    else for (const [kk, vv] of flatten(v, key)) out.set(kk, vv);
  }
  return out;
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();
}

describe("translation tables", () => {
  const english = flatten(en as unknown as Tree);
  const japanese = flatten(ja as unknown as Tree);

  it("have the same keys", () => {
    expect([...japanese.keys()].sort()).toEqual([...english.keys()].sort());
    expect(english.size).toBe(581);
    expect(Object.keys(en)).toHaveLength(26);
  });

  it("have the same placeholders in every key", () => {
    const mismatched = [...english].filter(([key, text]) => placeholders(text).join() !== placeholders(japanese.get(key) ?? "").join());
    expect(mismatched).toEqual([]);
  });

  it("translate every text into Japanese", () => {
    // Texts that are names or code are the same in both languages; everything else must differ.
    const same = [...english].filter(([key, text]) => japanese.get(key) === text).map(([key]) => key);
    for (const key of same) expect(english.get(key)).toMatch(/^[A-Za-z0-9 ./:{}()~-]*$/);
    expect(same.length).toBeLessThan(30);
  });

  it("keep the plural keys in both forms", () => {
    for (const base of [
      "notes.count",
      "aiConfig.filesCount",
      "diagnostics.uncommitted",
      "scan.doneCount",
      "git.filesCount",
      "agentSessions.available",
    ]) {
      expect(english.has(`${base}_one`) && english.has(`${base}_other`)).toBe(true);
    }
  });
});

describe("lookup", () => {
  beforeEach(() => {
    initI18n("en");
  });

  it("chooses English plural forms by count, 0 included", () => {
    expect(t("notes.count", { count: 0 })).toBe("0 notes across all projects");
    expect(t("notes.count", { count: 1 })).toBe("1 note across all projects");
    expect(t("diagnostics.uncommitted", { count: 2 })).toBe("2 uncommitted changes");
    expect(t("agentSessions.available", { count: 1 })).toBe("1 session");
    expect(t("scan.doneCount", { count: 1 })).toBe("Registered 1 project");
    expect(t("git.filesCount", { count: 0 })).toBe("0 files");
  });

  it("uses the other form in Japanese for a count of 1", () => {
    applyLanguage("ja");
    expect(t("notes.count", { count: 1 })).toBe(ja.notes.count_other.replace("{{count}}", "1"));
  });

  it("fills placeholders without escaping", () => {
    expect(t("notesTab.deleteConfirm", { title: "<b>&" })).toBe('Delete note "<b>&"?');
  });

  it("marks the document with the language its text is in", () => {
    applyLanguage("ja");
    expect(document.documentElement.lang).toBe("ja");
    applyLanguage("fr");
    expect(document.documentElement.lang).toBe("en");
  });

  it("falls back to English for an unknown language and to the key when missing", () => {
    applyLanguage("fr");
    expect(i18n.language).toBe("fr");
    expect(window.localStorage.getItem("lang")).toBe("fr");
    expect(t("nav.projects")).toBe("Projects");
    expect(t("no.such.key")).toBe("no.such.key");
    expect(storedLanguage()).toBe("en");
  });

  it("passes a default text through for a missing key", () => {
    expect(t("detail.techCategories.runtime", { defaultValue: "runtime" })).toBe("runtime");
  });
});

describe("storedLanguage", () => {
  it.each([
    [null, "en"],
    ["fr", "en"],
    ["EN", "en"],
    ["", "en"],
    ["en", "en"],
    ["ja", "ja"],
  ])("reads %j as %s", (value, expected) => {
    if (value !== null) window.localStorage.setItem("lang", value);
    expect(storedLanguage()).toBe(expected);
  });
});
