import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import type { Project } from "../../../bridge/types";
import { Modal } from "../../../components/Modal";
import { i18n, initI18n } from "../../../i18n";
import { fakeBridge, type RecordedCall } from "../../../test/fakeBridge";
import { stubFrames, stubResizeObserver } from "../../../test/frames";
import { OpenFailureContext } from "../openFailure";
import { TerminalTab } from "./TerminalTab";

type Answer = { status?: number; json?: unknown };

// The events socket, fed by the test.
class EventSocket extends EventTarget {
  static last: EventSocket | null = null;
  constructor() {
    super();
    EventSocket.last = this;
    queueMicrotask(() => this.dispatchEvent(new Event("open")));
  }
  deliver(event: string, payload: unknown) {
    act(() => {
      this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify({ event, payload }) }));
    });
  }
}

let frames: ReturnType<typeof stubFrames>;

function mount(answers: Record<string, (call: RecordedCall) => Answer | Promise<Answer>> = {}, modalOpen = false) {
  window.history.replaceState(null, "", "/index.html?token=t");
  const bridge = fakeBridge({ get_settings: () => ({ json: {} }), "plugin:event|listen": () => ({ json: 1 }), ...answers });
  const project = { id: 9, localPath: "/home/u/proj" } as Project;
  const tree = (open: boolean) => (
    <I18nextProvider i18n={i18n}>
      <TerminalTab project={project} />
      <Modal open={open} onClose={() => undefined} title="M">
        body
      </Modal>
    </I18nextProvider>
  );
  const view = render(tree(modalOpen));
  return { ...bridge, setModal: (open: boolean) => view.rerender(tree(open)), unmount: view.unmount };
}

const sent = (calls: RecordedCall[]) =>
  calls.filter((c) => c.command !== "get_settings" && !c.command.startsWith("plugin:")).map((c) => [c.command, c.body]);
const hide = ["hide_embedded_terminal", { projectId: 9 }];

beforeEach(() => {
  initI18n("en");
  vi.stubGlobal("WebSocket", EventSocket);
  frames = stubFrames();
  stubResizeObserver();
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 20,
    top: 150,
    right: 820,
    bottom: 650,
    width: 800,
    height: 500,
    x: 20,
    y: 150,
    toJSON: () => ({}),
  } as DOMRect);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const runFrame = () => act(() => frames.run());

describe("TerminalTab", () => {
  it("shows the view at the box in the project folder, hides it under a modal once the box shows its last frame, and when the tab goes away", async () => {
    const image = "data:image/png;base64,AA==";
    const { calls, setModal, unmount } = mount({ embedded_terminal_frame: () => ({ json: image }) });
    expect(screen.getByText("Embedded Terminal")).toBeTruthy();
    expect(screen.getByText("/home/u/proj")).toBeTruthy();
    runFrame();
    const show = ["show_embedded_terminal", { projectId: 9, workingDirectory: "/home/u/proj", x: 20, y: 150, width: 800, height: 500 }];
    const frame = ["embedded_terminal_frame", { projectId: 9 }];
    expect(sent(calls)).toEqual([show]);
    setModal(true);
    // Asked at once: the native side keeps the view up until the page has painted the frame.
    await waitFor(() => expect(sent(calls)).toEqual([show, frame, hide]));
    runFrame();
    await waitFor(() => expect(document.querySelector(".terminal-last-frame")?.getAttribute("src")).toBe(image));
    setModal(false);
    runFrame();
    expect(sent(calls)).toEqual([show, frame, hide, show]);
    unmount();
    expect(sent(calls)).toEqual([show, frame, hide, show, hide]);
  });

  it("shows a failed show's text over the box and keeps it while hidden", async () => {
    const { setModal } = mount({
      show_embedded_terminal: () => ({ status: 400, json: "The project path contains an invalid null byte." }),
    });
    runFrame();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("The project path contains an invalid null byte.");
    expect(alert.parentElement?.hasAttribute("data-terminal-host")).toBe(true);
    setModal(true);
    runFrame();
    expect(screen.getByRole("alert").textContent).toBe("The project path contains an invalid null byte.");
  });

  it("New Session resets, then hides the old attachment and shows again, starting the new shell", async () => {
    const { calls } = mount();
    runFrame();
    calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "New Session" }));
    // Re-attached: the old attachment's hide has gone out.
    await waitFor(() => expect(calls.some((c) => c.command === "hide_embedded_terminal")).toBe(true));
    runFrame();
    expect(sent(calls).map(([command]) => command)).toEqual(["reset_embedded_terminal", "hide_embedded_terminal", "show_embedded_terminal"]);
    expect(sent(calls)[0][1]).toEqual({ projectId: 9 });
  });

  it("a failed reset keeps the attachment; the next press starts one new session", async () => {
    let resets = 0;
    const { calls } = mount({ reset_embedded_terminal: () => (++resets === 1 ? { status: 400, json: "no window" } : { json: null }) });
    runFrame();
    calls.length = 0;
    const button = screen.getByRole("button", { name: "New Session" });
    fireEvent.click(button);
    await waitFor(() => expect(resets).toBe(1));
    fireEvent.click(button);
    await waitFor(() => expect(calls.some((c) => c.command === "hide_embedded_terminal")).toBe(true));
    runFrame();
    expect(sent(calls).map(([command]) => command)).toEqual([
      "reset_embedded_terminal",
      "reset_embedded_terminal",
      "hide_embedded_terminal",
      "show_embedded_terminal",
    ]);
  });

  it.each([
    ["unset", {}, "Terminal"],
    ["empty", { terminalApp: "" }, "Terminal"],
    ["set", { terminalApp: "Halvane" }, "Halvane"],
  ])("Open Externally with terminalApp %s opens the folder in the right app, reading settings each time", async (_, settings, app) => {
    const { calls } = mount({ get_settings: () => ({ json: settings }) });
    const button = screen.getByRole("button", { name: "Open Externally" });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(calls.filter((c) => c.command === "open_in_terminal")).toHaveLength(2));
    expect(calls.filter((c) => c.command === "get_settings")).toHaveLength(2);
    expect(calls.find((c) => c.command === "open_in_terminal")?.body).toEqual({ path: "/home/u/proj", terminalApp: app });
  });

  it("tells that the shell ended with its status, also when the tab is opened again, until a new shell runs", async () => {
    const first = mount();
    runFrame();
    // The page listens once for its whole life (an earlier mount may have started it).
    await waitFor(() => expect(EventSocket.last).not.toBeNull());
    const socket = EventSocket.last!;
    socket.deliver("embedded-terminal-exited", { projectId: 8, exitCode: 1 });
    expect(screen.queryByRole("status")).toBeNull();
    socket.deliver("embedded-terminal-exited", { projectId: 9, exitCode: 3 });
    expect(screen.getByRole("status").textContent).toBe(
      "The shell exited with status 3. Press any key in the terminal, or New Session, to start a new one.",
    );
    first.unmount();
    const again = mount();
    expect(screen.getByRole("status").textContent).toContain("status 3");
    // A key in the terminal started the next shell.
    socket.deliver("embedded-terminal-restarted", { projectId: 9 });
    expect(screen.queryByRole("status")).toBeNull();
    // So does New Session.
    socket.deliver("embedded-terminal-exited", { projectId: 9, exitCode: 0 });
    await act(() => i18n.changeLanguage("ja"));
    expect(screen.getByRole("status").textContent).toContain("終了ステータス 0");
    fireEvent.click(screen.getByRole("button", { name: "新しいセッション" }));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    await act(() => i18n.changeLanguage("en"));
    // A shell the user closed (Ctrl+Shift+W) is told as a close, not as a failing status.
    socket.deliver("embedded-terminal-exited", { projectId: 9, exitCode: 129, closed: true });
    expect(screen.getByRole("status").textContent).toBe(
      "The terminal was closed. Press any key in the terminal, or New Session, to start a new shell.",
    );
    // One that ended before taking a key (nologin) waits for New Session.
    socket.deliver("embedded-terminal-restarted", { projectId: 9 });
    socket.deliver("embedded-terminal-exited", { projectId: 9, exitCode: 1, atOnce: true });
    expect(screen.getByRole("status").textContent).toBe("The shell ended as soon as it started, with status 1. New Session starts it again.");
    again.unmount();
  });
});

describe("Open Externally", () => {
  it("sends the native refusal to the page's banner", async () => {
    fakeBridge({
      get_settings: () => ({ json: { terminalApp: "" } }),
      "plugin:event|listen": () => ({ json: 1 }),
      open_in_terminal: () => ({ status: 400, json: "Could not open a terminal: tried x-terminal-emulator, xterm" }),
    });
    const reported = vi.fn();
    render(
      <I18nextProvider i18n={i18n}>
        <OpenFailureContext.Provider value={reported}>
          <TerminalTab project={{ id: 9, localPath: "/home/u/proj" } as Project} />
        </OpenFailureContext.Provider>
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Open Externally" }));
    await waitFor(() => expect(reported).toHaveBeenCalledTimes(1));
    expect((reported.mock.calls[0][0] as Error).message).toBe("Could not open a terminal: tried x-terminal-emulator, xterm");
  });
});
