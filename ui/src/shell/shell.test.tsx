import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router-dom";
import { I18nextProvider } from "react-i18next";
import { createQueryClient, windowKind } from "../bootstrap";
import { i18n, initI18n } from "../i18n";
import { restoreStoredTheme } from "../theme/theme";
import { fakeBridge } from "../test/fakeBridge";
import { FakeEventsSocket, eventsSocket, fakeEvents, nativeEvent } from "../test/fakeEvents";
import { useConnection } from "../bridge/connection";
import { AppShell } from "./AppShell";
import { handleAppAction } from "./appAction";
import { overscrollGuard } from "./overscroll";

function mount(hash: string, search = "?token=t") {
  window.history.replaceState(null, "", `/index.html${search}${hash}`);
  return render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <HashRouter>
          <AppShell />
        </HashRouter>
      </QueryClientProvider>
    </I18nextProvider>,
  );
}

beforeEach(() => {
  initI18n("en");
  fakeEvents();
});
afterEach(() => vi.unstubAllGlobals());

describe("bootstrap", () => {
  it.each([
    ["#/launcher", "launcher"],
    ["#/launcher/x", "main"],
    ["", "main"],
    ["#/", "main"],
  ])("hash %j is the %s window", (hash, kind) => expect(windowKind(hash)).toBe(kind));
});

describe("AppShell", () => {
  it("lands on /projects and highlights Projects below it", async () => {
    fakeBridge({ get_settings: () => ({ json: {} }) });
    mount("#/");
    await waitFor(() => expect(window.location.hash).toBe("#/projects"));
    expect(document.querySelector('[data-view="projects"]')).not.toBeNull();
    act(() => {
      window.location.hash = "#/projects/7";
    });
    await waitFor(() => expect(document.querySelector('[data-view="project-detail"]')).not.toBeNull());
    expect(screen.getByRole("link", { name: /Projects/ }).className).toContain("nav-item-active");
  });

  it("says an unknown route has no page and leads back to Projects, and shows the dashboard without a link", async () => {
    fakeBridge({ get_settings: () => ({ json: {} }) });
    mount("#/nothing-here");
    await screen.findByRole("heading", { name: "Page not found" });
    expect(screen.getByText("Dovrin has no page at /nothing-here.")).toBeTruthy();
    expect(document.querySelector('.content-scroll a[href="#/projects"]')).not.toBeNull();
    expect(screen.getByRole("link", { name: /Settings/ })).toBeTruthy();
    act(() => {
      window.location.hash = "#/dashboard";
    });
    await waitFor(() => expect(document.querySelector('[data-view="dashboard"]')).not.toBeNull());
  });

  it("starts collapsed from the setting and rolls a failed toggle back", async () => {
    const { calls } = fakeBridge({
      get_settings: () => ({ json: { sidebarCollapsed: "true" } }),
      set_setting: () => ({ status: 400, json: "database error: disk full" }),
    });
    mount("#/projects");
    const sidebar = document.querySelector(".sidebar")!;
    await waitFor(() => expect(sidebar.getAttribute("data-collapsed")).toBe("true"));
    fireEvent.click(screen.getByRole("button", { name: "Expand sidebar" }));
    expect(sidebar.getAttribute("data-collapsed")).toBe("false");
    await waitFor(() => expect(sidebar.getAttribute("data-collapsed")).toBe("true"));
    expect(calls.find((c) => c.command === "set_setting")?.body).toEqual({ key: "sidebarCollapsed", value: "false" });
  });

  it.each([
    ["ja", "プロジェクト"],
    ["de", "Projects"],
  ])("language setting %s shows %s", async (language, label) => {
    fakeBridge({ get_settings: () => ({ json: { language } }) });
    mount("#/projects");
    await waitFor(() => expect(screen.getByRole("link", { name: label })).toBeTruthy());
  });

  it("starts with the stored dark theme and turns light when the settings say so", async () => {
    window.localStorage.setItem("dovrin.theme", "dark");
    restoreStoredTheme();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fakeBridge({ get_settings: async () => (await gate, { json: { theme: "light" } }) });
    mount("#/projects");
    expect(document.documentElement.dataset.theme).toBe("dark");
    release();
    await waitFor(() => expect(document.documentElement.dataset.theme).toBe("light"));
    expect(window.localStorage.getItem("dovrin.theme")).toBe("light");
  });
});

describe("the shell and its connection", () => {
  beforeEach(() => useConnection.setState({ sessionRefused: false, eventsLost: false }));

  it("subscribes to app-action once however often it navigates, and acts on an action sent meanwhile", async () => {
    const { calls } = fakeBridge({ get_settings: () => ({ json: {} }), "plugin:event|listen": () => ({ json: 5 }) });
    mount("#/projects");
    await waitFor(() => expect(calls.some((c) => c.command === "plugin:event|listen")).toBe(true));
    for (const name of ["Notes", "Scan", "Ports", "Agent", "Settings", "Projects"]) {
      fireEvent.click(screen.getByRole("link", { name }));
    }
    eventsSocket().deliver(nativeEvent("app-action", { action: "navigate", projectId: null, route: "/ports" }));
    await waitFor(() => expect(window.location.hash).toBe("#/ports"));
    const subscriptions = calls.filter((c) => c.command.startsWith("plugin:event|") && (c.body as { event?: string }).event === "app-action");
    expect(subscriptions.map((c) => c.command)).toEqual(["plugin:event|listen"]);
  });

  it.each([
    ["without a token", "?", {}],
    ["whose token the bridge does not know", "?token=old", { status: 403, json: "forbidden" }],
  ])("shows only the not-connected message for a page %s", async (_, search, settings) => {
    fakeBridge({ get_settings: () => settings });
    mount("#/projects", search);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Not connected to Dovrin"));
    expect(document.querySelector(".sidebar")).toBeNull();
  });

  it("keeps the shell for a refusal of one service", async () => {
    fakeBridge({ get_settings: () => ({ status: 403, json: "plugin:window|close not allowed on window main" }) });
    mount("#/projects");
    await waitFor(() => expect(document.querySelector(".sidebar")).not.toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a banner while the event stream is down and drops it once it is back", async () => {
    const { calls } = fakeBridge({ get_settings: () => ({ json: {} }), "plugin:event|listen": () => ({ json: 1 }) });
    mount("#/projects");
    await waitFor(() => expect(calls.some((c) => c.command === "plugin:event|listen")).toBe(true));
    const first = eventsSocket();
    act(() => first.close());
    await waitFor(() => expect(screen.getByRole("status").textContent).toContain("connection to Dovrin was lost"));
    await waitFor(() => expect(FakeEventsSocket.last).not.toBe(first));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    await waitFor(() => expect(calls.filter((c) => c.command === "plugin:event|listen").length).toBeGreaterThan(1));
  });

  it.each([
    ["in a browser", "?token=t", 0],
    ["under a native title bar", "?token=t&frame=native", 0],
    ["in a window without one", "?token=t&frame=custom", 2],
  ])("draws the drag strips only where they move a window: %s", async (_, search, strips) => {
    const { calls } = fakeBridge({ get_settings: () => ({ json: {} }) });
    mount("#/projects", search);
    await waitFor(() => expect(document.querySelector(".sidebar")).not.toBeNull());
    expect(document.querySelectorAll(".titlebar-drag-region")).toHaveLength(strips);
    fireEvent.mouseDown(document.querySelector(".sidebar-toggle-row")!, { button: 0 });
    expect(calls.some((c) => c.command.startsWith("plugin:window|"))).toBe(false);
  });
});

describe("app-action", () => {
  const project = { id: 3 } as never;

  it("navigates to a route", async () => {
    const navigate = vi.fn();
    await handleAppAction({ action: "navigate", projectId: null, route: "/settings" }, { navigate, getProject: vi.fn(), refreshTrayMenu: vi.fn() });
    expect(navigate).toHaveBeenCalledWith("/settings");
  });

  it("resumes the project and then refreshes the tray; without a project id does nothing", async () => {
    const order: string[] = [];
    const deps = {
      navigate: vi.fn(),
      getProject: vi.fn(async () => (order.push("get"), project)),
      resume: vi.fn(async () => order.push("resume")),
      refreshTrayMenu: vi.fn(async () => void order.push("tray")),
    };
    await handleAppAction({ action: "resume", projectId: 3, route: null }, deps);
    expect(order).toEqual(["get", "resume", "tray"]);
    expect(deps.getProject).toHaveBeenCalledWith(3);
    await handleAppAction({ action: "resume", projectId: null, route: null }, deps);
    expect(deps.getProject).toHaveBeenCalledTimes(1);
  });

  it("drops a failed resume without refreshing the tray", async () => {
    const refreshTrayMenu = vi.fn();
    await handleAppAction(
      { action: "resume", projectId: 9, route: null },
      {
        navigate: vi.fn(),
        getProject: () => Promise.reject(new Error("gone")),
        resume: vi.fn(),
        refreshTrayMenu,
      },
    );
    expect(refreshTrayMenu).not.toHaveBeenCalled();
  });
});

describe("overscroll guard", () => {
  function scrollable(el: HTMLElement, scrollTop: number) {
    el.style.overflowY = "auto";
    Object.defineProperty(el, "scrollHeight", { value: 500 });
    Object.defineProperty(el, "clientHeight", { value: 100 });
    el.scrollTop = scrollTop;
  }

  function wheel(target: Element, deltaY: number, guard: (e: WheelEvent) => void) {
    const event = new WheelEvent("wheel", { deltaY, cancelable: true, bubbles: true });
    Object.defineProperty(event, "target", { value: target });
    guard(event);
    return event.defaultPrevented;
  }

  it("cancels a wheel that nothing can follow, lets through one that something can", () => {
    const page = document.createElement("div");
    const list = document.createElement("div");
    const item = document.createElement("span");
    list.append(item);
    page.append(list);
    document.body.append(page);
    scrollable(page, 399);
    scrollable(list, 399);
    const guard = overscrollGuard(page);
    expect(wheel(item, 40, guard)).toBe(true);
    expect(wheel(item, -40, guard)).toBe(false);
    expect(wheel(item, 0, guard)).toBe(false);
    list.scrollTop = 100;
    expect(wheel(item, 40, guard)).toBe(false);
    page.remove();
  });
});
