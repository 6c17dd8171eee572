import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter } from "react-router-dom";
import { createQueryClient } from "../../bootstrap";
import type { ProjectPort } from "../../bridge/types";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import { PortsView } from "./PortsView";

vi.setConfig({ testTimeout: 30_000 });

const declared = (port: number): [ProjectPort, string] => [
  { id: port, projectId: 1, port, protocol: "http", label: "", url: "", required: true },
  "web",
];

function mount() {
  return render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <MemoryRouter initialEntries={["/ports"]}>
          <PortsView />
        </MemoryRouter>
      </QueryClientProvider>
    </I18nextProvider>,
  );
}

const statuses = (container: HTMLElement) =>
  [...container.querySelectorAll(".ports-row [data-status]")].map((e) => [e.getAttribute("data-status"), e.textContent]);

beforeEach(() => initI18n("en"));
afterEach(() => vi.unstubAllGlobals());

describe("PortsView", () => {
  it("shows the ports as unknown, never free, when the check fails, and says why", async () => {
    fakeBridge({
      list_all_ports: () => ({ json: [declared(3000), declared(5173)] }),
      list_projects: () => ({ json: [{ id: 1, name: "web", localPath: "/w", status: "active" }] }),
      list_used_ports: () => ({ status: 400, json: "io error: No such file or directory (os error 2)" }),
    });
    const { container } = mount();
    await screen.findByText("Could not check which ports are in use: io error: No such file or directory (os error 2)", {}, { timeout: 20_000 });
    expect(statuses(container)).toEqual([
      ["unknown", "Unknown"],
      ["unknown", "Unknown"],
    ]);
    expect(container.querySelectorAll("[data-action=stop]")).toHaveLength(0);
  });

  it("shows a port whose holder is unknown as busy, with no process or pid", async () => {
    fakeBridge({
      list_all_ports: () => ({ json: [declared(8000)] }),
      list_projects: () => ({ json: [{ id: 1, name: "web", localPath: "/w", status: "active" }] }),
      list_used_ports: () => ({ json: [{ port: 8000, inUse: true, processName: "", pid: null, cwd: null }] }),
    });
    const { container } = mount();
    await waitFor(() => expect(statuses(container)).toEqual([["running", "Running"]]));
    expect(container.querySelector(".ports-process")!.textContent).toBe("-");
    expect(container.querySelector(".ports-pid")!.textContent).toBe("-");
  });
});
