import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router-dom";
import { I18nextProvider } from "react-i18next";
import { createQueryClient } from "../../bootstrap";
import type { Project } from "../../bridge/types";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import { fakeEvents } from "../../test/fakeEvents";
import { githubPage, webRemote } from "../../lib/webRemote";
import { AppShell } from "../../shell/AppShell";

const project = (githubUrl: string): Project => ({
  id: 7,
  name: "shop",
  description: "",
  localPath: "/home/u/shop",
  status: "active",
  primaryLanguage: "",
  framework: "",
  packageManager: "",
  githubUrl,
  productionUrl: "",
  stagingUrl: "",
  adminUrl: "",
  lastWorkedAt: null,
  createdAt: "2025-01-01 00:00:00",
  updatedAt: "2025-01-01 00:00:00",
  archivedAt: null,
  isFavorite: false,
  isGitRepository: true,
  hasGitRemote: true,
  tags: [],
});

const refused = "Could not open http://localhost:3000: tried xdg-open and gio; install xdg-utils";

function mountDetail(githubUrl: string) {
  const bridge = fakeBridge({
    get_settings: () => ({ json: {} }),
    get_project: () => ({ json: project(githubUrl) }),
    list_tech_stacks: () => ({ json: [] }),
    list_project_ports: () => ({ json: [{ id: 1, projectId: 7, port: 3000, protocol: "tcp", label: "", url: "", required: false }] }),
    open_url: () => ({ status: 400, json: refused }),
    open_in_finder: () => ({
      status: 400,
      json: "Could not open /home/u/shop: tried the file manager over D-Bus, xdg-open and gio; install xdg-utils",
    }),
    open_in_terminal: () => ({ status: 400, json: "Could not open a terminal: tried x-terminal-emulator, xterm" }),
  });
  window.history.replaceState(null, "", "/index.html?token=t#/projects/7");
  render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <HashRouter>
          <AppShell />
        </HashRouter>
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return bridge;
}

beforeEach(() => {
  initI18n("en");
  fakeEvents();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("open buttons of the project page", () => {
  it.each([
    ["localhost:3000", refused],
    ["GitHub", refused],
    ["/home/u/shop", "Could not open /home/u/shop: tried the file manager over D-Bus, xdg-open and gio; install xdg-utils"],
    ["Terminal", "Could not open a terminal: tried x-terminal-emulator, xterm"],
  ])("%s shows the native refusal in the page's banner", async (button, message) => {
    mountDetail("https://github.com/u/shop");
    fireEvent.click(await screen.findByRole("button", { name: new RegExp(button.replace(/[/.]/g, "\\$&")) }));
    await waitFor(() => expect(document.querySelector(".resume-banner-error")?.textContent).toContain(message));
  });

  it.each([
    ["/srv/git/shop", false],
    ["file:///srv/git/shop", false],
    ["https://gitlab.com/u/shop", false],
    ["git@github.com:u/shop.git", true],
    ["https://github.com/u/shop", true],
  ])("a remote %s shows the web button: %s", async (remote, shown) => {
    const bridge = mountDetail(remote);
    await screen.findByRole("button", { name: /localhost:3000/ });
    expect(screen.queryByRole("button", { name: "GitHub" }) !== null).toBe(shown);
    if (shown) {
      fireEvent.click(screen.getByRole("button", { name: "GitHub" }));
      await waitFor(() => expect(bridge.calls.find((c) => c.command === "open_url")?.body).toEqual({ url: githubPage(remote) }));
    }
  });
});

describe("web page of a remote", () => {
  it.each([
    ["/srv/git/shop.git", null],
    ["../shop", null],
    ["shop", null],
    ["file:///srv/git/shop.git", null],
    ["FILE:///srv/git/shop", null],
    ["ftp://host/shop", null],
    ["ssh://git@gitlab.example.com:2222/team/shop.git", "https://gitlab.example.com/team/shop"],
    ["ssh://gitlab.example.com/team/shop", "https://gitlab.example.com/team/shop"],
    ["git@github.com:u/shop.git", "https://github.com/u/shop"],
    ["github.com:u/shop", "https://github.com/u/shop"],
    ["git@github.com:", null],
    ["https://github.com/u/shop", "https://github.com/u/shop"],
    ["http://git.local/u/shop", "http://git.local/u/shop"],
    ["", null],
  ])("%j is %j", (remote, page) => expect(webRemote(remote)).toBe(page));

  it.each([
    ["git@github.com:u/shop.git", "https://github.com/u/shop"],
    ["https://www.github.com/u/shop", "https://www.github.com/u/shop"],
    ["https://GitHub.com/u/shop", "https://GitHub.com/u/shop"],
    ["ssh://git@gitlab.example.com:2222/team/shop.git", null],
    ["https://github.com.example.org/u/shop", null],
    ["/srv/git/github.com/shop.git", null],
    ["file:///srv/git/shop.git", null],
  ])("%j is a GitHub page: %j", (remote, page) => expect(githubPage(remote)).toBe(page));
});
