import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { createQueryClient } from "../../bootstrap";
import type { Project } from "../../bridge/types";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import { DashboardView } from "./DashboardView";

const DAY = 86_400_000;
const project = (id: number, over: Partial<Project> = {}) =>
  ({
    id,
    name: `p${id}`,
    status: "active",
    framework: "",
    primaryLanguage: "Go",
    localPath: `/p${id}`,
    lastWorkedAt: null,
    updatedAt: new Date().toISOString(),
    ...over,
  }) as Project;

function mount() {
  return render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <MemoryRouter initialEntries={["/dashboard"]}>
          <Routes>
            <Route path="/dashboard" element={<DashboardView />} />
            <Route path="/projects/:id" element={<div data-testid="detail" />} />
          </Routes>
        </MemoryRouter>
      </QueryClientProvider>
    </I18nextProvider>,
  );
}

beforeEach(() => initI18n("en"));
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("DashboardView", () => {
  it("shows the empty state when there are no projects, or the projects query fails", async () => {
    fakeBridge({ list_projects: () => ({ status: 500, json: "database error" }) });
    mount();
    await waitFor(() => expect(screen.getByText("No projects yet")).toBeTruthy());
    expect(screen.getByText("Scan your local projects to get started.")).toBeTruthy();
    expect(document.querySelector('[data-section="recent"]')).toBeNull();
  });

  it("lists sections with their texts and the declared ports", async () => {
    const now = Date.now();
    fakeBridge({
      list_projects: () => ({
        json: [
          project(1, { lastWorkedAt: new Date(now - DAY).toISOString(), framework: "Vite" }),
          project(2, { updatedAt: new Date(now - 40 * DAY).toISOString() }),
        ],
      }),
      get_running_project_ids: () => ({ json: [1] }),
      list_all_ports: () => ({
        json: [
          [{ id: 1, projectId: 1, port: 5173, label: "" }, "p1"],
          [{ id: 2, projectId: 2, port: 8080, label: "api" }, "p2"],
        ],
      }),
    });
    mount();
    await waitFor(() => expect(document.querySelector('[data-section="running"] [data-project-id="1"]')).not.toBeNull());
    const card = document.querySelector('.dashboard-card[data-project-id="1"]')!;
    expect(card.textContent).toContain("Vite");
    expect(card.textContent).toContain("Active");
    expect(card.textContent).toContain("Running");
    expect(card.textContent).toContain("Last worked: Yesterday");
    expect(document.querySelector('[data-section="inactive"]')!.textContent).toContain("Inactive 30d+");
    const rows = [...document.querySelectorAll(".dashboard-ports tbody tr")].map((r) => r.textContent);
    expect(rows).toEqual(["5173p1—", "8080p2api"]);
    fireEvent.click(card);
    expect(screen.getByTestId("detail")).toBeTruthy();
  });

  it("shows a failed resume's error text in the banner and clears it 5 s later", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fakeBridge({
      list_projects: () => ({ json: [project(1, { lastWorkedAt: new Date().toISOString() })] }),
      run_diagnostics: () => ({ status: 500, json: "database error: locked" }),
    });
    mount();
    const button = await screen.findByRole("button", { name: "Resume" });
    fireEvent.click(button);
    await waitFor(() => expect(document.querySelector(".dashboard-banner.banner-error")?.textContent).toBe("database error: locked"));
    expect(screen.getByRole("button", { name: "Resume" })).toHaveProperty("disabled", false);
    act(() => vi.advanceTimersByTime(5_000));
    await waitFor(() => expect(document.querySelector(".dashboard-banner")).toBeNull());
  });
});
