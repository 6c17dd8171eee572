import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { ConfirmDialog, ConfirmDialogView, confirmDeletion } from "./confirmDialog";
import { Modal } from "./Modal";
import { TabNav } from "./TabNav";
import { isOverlayOpen, openOverlay, overlayCount, subscribeOverlay } from "./overlay";
import { Button, tooltipPlacement } from "./primitives";

describe("overlay counter", () => {
  it("counts, announces each change and never goes below 0", () => {
    const seen = vi.fn();
    const stop = subscribeOverlay(seen);
    const a = openOverlay();
    const b = openOverlay();
    expect(overlayCount()).toBe(2);
    a();
    a();
    expect(overlayCount()).toBe(1);
    b();
    expect(isOverlayOpen()).toBe(false);
    expect(seen).toHaveBeenCalledTimes(4);
    stop();
  });

  it("is held by two open modals and an open tab menu, and released by closing them", () => {
    const seen = vi.fn();
    const stop = subscribeOverlay(seen);
    function Page({ open }: { open: boolean }) {
      return (
        <>
          <Modal open={open} onClose={() => undefined} title="one" />
          <Modal open={open} onClose={() => undefined} title="two" />
          <TabNav nav={[{ label: "Group", items: [{ key: "a", label: "A" }] }]} active="x" onChange={() => undefined} />
        </>
      );
    }
    const { rerender } = render(<Page open />);
    fireEvent.click(screen.getByRole("button", { name: /Group/ }));
    expect(overlayCount()).toBe(3);
    fireEvent.keyDown(document, { key: "Escape" });
    rerender(<Page open={false} />);
    expect(overlayCount()).toBe(0);
    expect(seen).toHaveBeenCalledTimes(6);
    stop();
  });
});

describe("ConfirmDialog", () => {
  it("cancels a pending choose with null when a confirm replaces it", async () => {
    render(<ConfirmDialogView />);
    let chosen: Promise<string | null>;
    act(() => {
      chosen = ConfirmDialog.choose({ title: "Pick", message: "m", choices: [{ key: "a", label: "A" }] });
    });
    let confirmed: Promise<boolean>;
    act(() => {
      confirmed = ConfirmDialog.confirm({ title: "Sure?", message: "line1\nline2" });
    });
    await expect(chosen!).resolves.toBeNull();
    expect(screen.getByRole("alertdialog")).toHaveProperty("textContent", expect.stringContaining("Sure?"));
    act(() => {
      fireEvent.click(screen.getByRole("button", { name: "OK" }));
    });
    await expect(confirmed!).resolves.toBe(true);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("answers Enter with the first choice even when another row has focus", async () => {
    render(<ConfirmDialogView />);
    let chosen: Promise<string | null>;
    act(() => {
      chosen = ConfirmDialog.choose({
        title: "T",
        message: "",
        choices: [
          { key: "open", label: "Open" },
          { key: "stop", label: "Stop", variant: "danger" },
        ],
      });
    });
    screen.getByRole("button", { name: "Stop" }).focus();
    act(() => {
      fireEvent.keyDown(document, { key: "Enter" });
    });
    await expect(chosen!).resolves.toBe("open");
  });

  it("holds an overlay while shown and answers a backdrop click like Escape", async () => {
    const { container } = render(<ConfirmDialogView />);
    let answer: Promise<boolean>;
    act(() => {
      answer = confirmDeletion("Delete?", "gone");
    });
    expect(overlayCount()).toBe(1);
    expect(screen.getByRole("button", { name: "Delete" }).className).toContain("btn-danger");
    act(() => {
      fireEvent.mouseDown(container.querySelector(".confirm-backdrop")!);
    });
    await expect(answer!).resolves.toBe(false);
    expect(overlayCount()).toBe(0);
  });

  it("Escape answers the confirmation and closes the modal beneath it", async () => {
    function Page() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <Modal open={open} onClose={() => setOpen(false)} title="Edit">
            body
          </Modal>
          <ConfirmDialogView />
        </>
      );
    }
    render(<Page />);
    let answer: Promise<boolean>;
    act(() => {
      answer = ConfirmDialog.confirm({ title: "Discard?", message: "" });
    });
    act(() => {
      fireEvent.keyDown(document, { key: "Escape" });
    });
    await expect(answer!).resolves.toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("primitives", () => {
  it("Modal closes on a backdrop press but not on a press inside the panel", () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal open onClose={onClose} title="T">
        <p>inside</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText("inside"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector(".modal-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Button passes properties through and keeps its variant classes", () => {
    render(
      <Button variant="primary" size="lg" className="extra" disabled data-x="1">
        Go
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.className).toBe("btn btn-primary btn-lg extra");
    expect(button.getAttribute("data-x")).toBe("1");
    expect(button).toHaveProperty("disabled", true);
  });

  it.each([
    [700, 720, 100, 800, "above"],
    [700, 720, 60, 800, "below"],
    [20, 40, 900, 800, "below"],
  ])("tooltip at top %d bottom %d, height %d, window %d goes %s", (top, bottom, height, win, expected) => {
    expect(tooltipPlacement(top, bottom, height, win)).toBe(expected);
  });
});

describe("dialog focus", () => {
  let asked: Promise<boolean> | null = null;
  function Page() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        <button type="button">Behind</button>
        <Modal open={open} onClose={() => setOpen(false)} title="Edit">
          <input aria-label="Name" />
          <button type="button" onClick={() => (asked = ConfirmDialog.confirm({ title: "Sure?", message: "" }))}>
            Ask
          </button>
        </Modal>
        <ConfirmDialogView />
      </>
    );
  }
  const tab = (shiftKey = false) =>
    act(() => {
      fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });
    });
  const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label") ?? document.activeElement?.textContent;

  it("moves into a modal, cycles inside it both ways, keeps it there and gives it back on close", () => {
    render(<Page />);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    act(() => fireEvent.click(opener));
    expect(focused()).toBe("Name");
    const seen = [focused()];
    for (let i = 0; i < 3; i++) {
      tab();
      seen.push(focused());
    }
    expect(seen).toEqual(["Name", "Ask", "Close", "Name"]);
    tab(true);
    expect(focused()).toBe("Close");
    act(() => screen.getByRole("button", { name: "Behind" }).focus());
    expect(focused()).toBe("Name");
    act(() => {
      fireEvent.keyDown(document, { key: "Escape" });
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("holds a question above a modal, whose Cancel takes Enter, and goes back into the modal", async () => {
    render(<Page />);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Open" })));
    const ask = screen.getByRole("button", { name: "Ask" });
    act(() => ask.focus());
    act(() => fireEvent.click(ask));
    expect(focused()).toBe("OK");
    tab();
    expect(focused()).toBe("Cancel");
    tab();
    expect(focused()).toBe("OK");
    tab(true);
    act(() => {
      fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    });
    await expect(asked).resolves.toBe(false);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(document.activeElement).toBe(ask);
  });
});
