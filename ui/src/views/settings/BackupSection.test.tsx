import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { createQueryClient } from "../../bootstrap";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge } from "../../test/fakeBridge";
import { BackupSection } from "./BackupSection";

beforeEach(() => initI18n("en"));
afterEach(() => vi.unstubAllGlobals());

describe("BackupSection", () => {
  // A second backup or restore while one is made would only be refused.
  it("offers neither button while a backup is being made, and both once it is", async () => {
    let finish: (answer: { json: string }) => void = () => {};
    const { calls } = fakeBridge({ create_backup: () => new Promise((resolve) => (finish = resolve)) });
    render(
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={createQueryClient()}>
          <BackupSection />
        </QueryClientProvider>
      </I18nextProvider>,
    );
    const backup = screen.getByRole<HTMLButtonElement>("button", { name: "Create Backup" });
    const restore = screen.getByRole<HTMLButtonElement>("button", { name: "Restore from Backup" });
    fireEvent.click(backup);
    await waitFor(() => expect(calls.some((c) => c.command === "create_backup")).toBe(true));
    expect([backup.disabled, restore.disabled]).toEqual([true, true]);
    finish({ json: "{}" });
    await waitFor(() => expect([backup.disabled, restore.disabled]).toEqual([false, false]));
  });
});
