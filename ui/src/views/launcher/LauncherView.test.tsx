import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { createQueryClient } from "../../bootstrap";
import { i18n, initI18n } from "../../i18n";
import { fakeBridge, type RecordedCall } from "../../test/fakeBridge";
import { LauncherView } from "./LauncherView";

class QuietSocket extends EventTarget {
  static last: QuietSocket | null = null;
  constructor() {
    super();
    QuietSocket.last = this;
    queueMicrotask(() => this.dispatchEvent(new Event("open")));
  }
  deliver(event: string, payload: unknown) {
    this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify({ event, payload }) }));
  }
}

function mount(answers: Parameters<typeof fakeBridge>[0]) {
  window.history.replaceState(null, "", "/index.html?token=t#/launcher");
  const bridge = fakeBridge({ list_projects: () => ({ json: [] }), "plugin:event|listen": () => ({ json: 1 }), ...answers });
  render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <LauncherView />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return bridge;
}

const readyCalls = (calls: RecordedCall[]) => calls.filter((c) => c.command === "launcher_ready").map((c) => c.body);
const search = () => screen.getByRole("combobox") as HTMLInputElement;

beforeEach(() => {
  initI18n("en");
  vi.stubGlobal("WebSocket", QuietSocket);
});
afterEach(() => vi.unstubAllGlobals());

describe("the launcher's theme", () => {
  it("is the setting's, with its glass, and follows a change the main window stores", async () => {
    let theme = "dark";
    const { calls } = mount({ get_settings: () => ({ json: { theme } }) });
    await waitFor(() => expect(document.documentElement.dataset.theme).toBe("dark"));
    const glass = () => calls.filter((c) => c.command === "plugin:liquid-glass|set_liquid_glass_effect");
    await waitFor(() => expect(JSON.stringify(glass().at(-1)?.body)).toContain("#211A2AD9"));

    theme = "light";
    act(() => window.dispatchEvent(new StorageEvent("storage", { key: "dovrin.theme", newValue: "light" })));
    await waitFor(() => expect(document.documentElement.dataset.theme).toBe("light"));
    await waitFor(() => expect(JSON.stringify(glass().at(-1)?.body)).toContain("#F6F3F8D9"));
  });
});

describe("the launcher's readiness for the keys the window keeps", () => {
  it("asks once it listens, resets for a show it had not heard of, and resets once a show", async () => {
    let latest = 0;
    const { calls } = mount({ get_settings: () => ({ json: {} }), launcher_ready: () => ({ json: latest }) });
    // At mount, and again once it listens: no show yet.
    await waitFor(() => expect(readyCalls(calls)).toEqual([{}, {}]));

    // Shown: reset for show 1, the field focused, then ready for it.
    latest = 1;
    act(() => QuietSocket.last!.deliver("launcher-opened", { show: 1 }));
    await waitFor(() => expect(readyCalls(calls)).toEqual([{}, {}, { show: 1 }]));
    expect(document.activeElement).toBe(search());

    // What the window gave it stays when that show's event comes again.
    fireEvent.change(search(), { target: { value: "abc" } });
    act(() => QuietSocket.last!.deliver("launcher-opened", { show: 1 }));
    expect(search().value).toBe("abc");

    // A ready for show 2 answered with a newer show 3: reset for 3 at once.
    latest = 3;
    act(() => QuietSocket.last!.deliver("launcher-opened", { show: 2 }));
    await waitFor(() => expect(readyCalls(calls).slice(3)).toEqual([{ show: 2 }, { show: 3 }]));
    expect(search().value).toBe("");
  });
});
