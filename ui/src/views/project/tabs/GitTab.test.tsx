import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { createQueryClient } from "../../../bootstrap";
import type { GitStatus, Project } from "../../../bridge/types";
import { i18n, initI18n } from "../../../i18n";
import { fakeBridge } from "../../../test/fakeBridge";
import { GitTab } from "./GitTab";

const status: GitStatus = {
  isRepo: true,
  branch: "main",
  remoteUrl: "",
  uncommittedCount: 0,
  lastCommitAt: "",
  lastCommitMessage: "",
  ahead: 0,
  behind: 0,
  hasStash: false,
  uncommittedFiles: [],
};

const project = { id: 3, localPath: "/home/u/app", githubUrl: "" } as Project;

beforeEach(() => {
  initI18n("en");
  window.history.replaceState(null, "", "/index.html?token=t#/projects/3?tab=git");
});
afterEach(() => vi.unstubAllGlobals());

describe("the git tab's diff summary", () => {
  it.each([
    [{ json: " a.txt | 1 +\n 1 file changed" }, ".git-diff", " a.txt | 1 +\n 1 file changed"],
    [{ json: "" }, ".git-diff", "(no diff)"],
    [
      { status: 400, json: "git diff did not finish within 5 seconds and was stopped" },
      ".git-diff-error",
      "git diff did not finish within 5 seconds and was stopped",
    ],
  ])("answered %j shows %s", async (answer, shown, text) => {
    const { calls } = fakeBridge({ get_git_status: () => ({ json: status }), get_git_diff_summary: () => answer });
    const { container } = render(
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={createQueryClient()}>
          <GitTab project={project} />
        </QueryClientProvider>
      </I18nextProvider>,
    );
    const button = await screen.findByRole("button", { name: "Show Diff Summary" });
    fireEvent.click(button);
    // The call has ended once the button is back.
    await vi.waitFor(() => expect(calls.some((c) => c.command === "get_git_diff_summary") && !button.hasAttribute("disabled")).toBe(true));
    expect(container.querySelector(shown)?.textContent).toBe(text);
    expect(container.querySelectorAll(".git-diff, .git-diff-error")).toHaveLength(1);
  });
});
