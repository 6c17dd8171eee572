import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter } from "react-router-dom";
import { I18nextProvider } from "react-i18next";
import type { ReactNode } from "react";
import { createQueryClient } from "../bootstrap";
import type { Project } from "../bridge/types";
import { i18n, initI18n } from "../i18n";
import { fakeBridge, type RecordedCall } from "../test/fakeBridge";
import { ProjectsView } from "./projects/ProjectsView";
import { SettingsView } from "./settings/SettingsView";

beforeEach(() => {
  initI18n("en");
  window.history.replaceState(null, "", "/index.html?token=t");
  // jsdom has neither; the list only needs them to exist.
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
afterEach(() => vi.unstubAllGlobals());

function mount(view: ReactNode, route = "/") {
  return render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <MemoryRouter initialEntries={[route]}>{view}</MemoryRouter>
      </QueryClientProvider>
    </I18nextProvider>,
  );
}

const settingWrites = (calls: RecordedCall[], key: string) =>
  calls.filter((c) => c.command === "set_setting" && (c.body as { key: string }).key === key).map((c) => (c.body as { value: string }).value);

describe("settings page", () => {
  it("stores the monitored tools in their fixed order: Claude off and on again comes first", async () => {
    let stored: Record<string, string> = {};
    const { calls } = fakeBridge({
      get_settings: () => ({ json: stored }),
      set_setting: (c) => {
        const { key, value } = c.body as { key: string; value: string };
        stored = { ...stored, [key]: value };
        return { json: null };
      },
    });
    mount(<SettingsView />);
    const claude = await screen.findByRole("checkbox", { name: /^Claude/ });
    fireEvent.click(claude);
    await waitFor(() => expect(settingWrites(calls, "aiConfigTools")).toHaveLength(1));
    expect(JSON.parse(settingWrites(calls, "aiConfigTools")[0])).not.toContain("Claude");
    fireEvent.click(screen.getByRole("checkbox", { name: /^Claude/ }));
    await waitFor(() => expect(settingWrites(calls, "aiConfigTools")).toHaveLength(2));
    expect(JSON.parse(settingWrites(calls, "aiConfigTools")[1])[0]).toBe("Claude");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(settingWrites(calls, "aiConfigTools").at(-1)).toBe("[]"));
  });

  it("keeps every typed character of the project folder while slow stores are in flight, and stores the last text", async () => {
    let stored: Record<string, string> = {};
    const releases: Array<() => void> = [];
    const { calls } = fakeBridge({
      get_settings: () => ({ json: stored }),
      set_setting: async (c) => {
        await new Promise<void>((r) => releases.push(r));
        const { key, value } = c.body as { key: string; value: string };
        stored = { ...stored, [key]: value };
        return { json: null };
      },
    });
    mount(<SettingsView />);
    const field = (await screen.findByPlaceholderText("~/projects")) as HTMLInputElement;
    for (const text of ["/", "/s", "/sr", "/src"]) {
      fireEvent.change(field, { target: { value: text } });
      expect(field.value).toBe(text);
    }
    while (settingWrites(calls, "defaultProjectDir").at(-1) !== "/src" || releases.length > 0) {
      await waitFor(() => expect(releases.length).toBeGreaterThan(0));
      releases.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await waitFor(() => expect(stored.defaultProjectDir).toBe("/src"));
    expect(field.value).toBe("/src");
  });
});

describe("projects page", () => {
  const project: Project = {
    id: 1,
    name: "Alpha",
    description: "",
    localPath: "/a",
    status: "active",
    primaryLanguage: "",
    framework: "",
    packageManager: "",
    githubUrl: "",
    productionUrl: "",
    stagingUrl: "",
    adminUrl: "",
    lastWorkedAt: null,
    createdAt: "2024-01-01 00:00:00",
    updatedAt: "2024-01-01 00:00:00",
    archivedAt: null,
    isFavorite: false,
    isGitRepository: true,
    hasGitRemote: true,
    tags: [],
  };

  it("shows a favourite at once and takes it back when the store refuses", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fakeBridge({
      list_projects: () => ({ json: [project] }),
      get_settings: () => ({ json: {} }),
      set_project_favorite: async () => (await gate, { status: 400, json: "database error: locked" }),
    });
    mount(<ProjectsView />);
    fireEvent.click(await screen.findByRole("button", { name: "Add to favorites" }));
    expect((await screen.findByRole("button", { name: "Remove from favorites" })).getAttribute("aria-pressed")).toBe("true");
    release();
    await screen.findByRole("button", { name: "Add to favorites" });
  });

  it("puts the old sort back when storing the new one fails", async () => {
    const { calls } = fakeBridge({
      list_projects: () => ({ json: [project] }),
      get_settings: () => ({ json: { projectListSort: "createdAt" } }),
      set_setting: () => ({ status: 400, json: "database error: locked" }),
    });
    mount(<ProjectsView />);
    const select = (await screen.findByDisplayValue("Created")) as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "name" } });
    expect(select.value).toBe("name");
    await waitFor(() => expect(select.value).toBe("createdAt"));
    expect(settingWrites(calls, "projectListSort")).toEqual(["name"]);
  });

  it("reports a re-scan with the skipped folders", async () => {
    fakeBridge({
      list_projects: () => ({ json: [project] }),
      get_settings: () => ({ json: {} }),
      rescan_all_projects: () => ({ json: { scanned: 5, updated: 3, skipped: ["/gone/a", "/gone/b"] } }),
    });
    mount(<ProjectsView />);
    const rescan = (await screen.findByRole("button", { name: /Re-scan All/ })) as HTMLButtonElement;
    await waitFor(() => expect(rescan.disabled).toBe(false));
    fireEvent.click(rescan);
    await screen.findByText("Re-scanned 5 · updated 3 · skipped 2 (path missing)");
  });

  it("offers no re-scan of an empty catalogue", async () => {
    fakeBridge({ list_projects: () => ({ json: [] }), get_settings: () => ({ json: {} }) });
    mount(<ProjectsView />);
    await screen.findByText("No projects found");
    expect((screen.getByRole("button", { name: /Re-scan All/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("points an empty list under a status and tag filter to the search, and Clear keeps the status", async () => {
    fakeBridge({
      list_projects: () => ({
        json: [
          { ...project, tags: [{ id: 9, name: "api" }] },
          { ...project, id: 2, name: "Beta", status: "inactive" },
        ],
      }),
      get_settings: () => ({ json: {} }),
    });
    mount(<ProjectsView />);
    fireEvent.click(await screen.findByRole("button", { name: "Inactive" }));
    fireEvent.click(screen.getByRole("button", { name: "#api" }));
    await screen.findByText("Try changing the search criteria.");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await screen.findByText("Beta");
    expect(screen.queryByText("Alpha")).toBeNull();
  });
});
