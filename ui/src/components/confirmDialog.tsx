// The page's one question dialog: promise-based confirm and choose, one store,
// one view mounted by the shell. A new question cancels a pending one.
import { useEffect, useRef } from "react";
import { create } from "zustand";
import { AlertIcon, ChevronRightIcon } from "./icons";
import { Button, cx } from "./primitives";
import { useDialogFocus } from "./dialogFocus";
import { useOverlay } from "./overlay";

export interface DialogChoice {
  key: string;
  label: string;
  description?: string;
  variant?: "primary" | "danger" | "ghost";
}

export interface ConfirmOptions {
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  choices?: DialogChoice[];
}

interface ConfirmState {
  open: boolean;
  options: ConfirmOptions | null;
  resolve: ((value: unknown) => void) | null;
}

export const useConfirmStore = create<ConfirmState>(() => ({ open: false, options: null, resolve: null }));

function isChoice(options: ConfirmOptions | null) {
  return options?.choices !== undefined;
}

/** Completes the pending request with `value` and closes the dialog. */
export function respond(value: unknown) {
  const { options, resolve } = useConfirmStore.getState();
  useConfirmStore.setState({ open: false, options: null, resolve: null });
  if (!resolve) return;
  if (isChoice(options)) resolve(typeof value === "string" ? value : null);
  else resolve(value === true);
}

function ask<T>(options: ConfirmOptions): Promise<T> {
  respond(undefined); // cancels whatever was pending
  return new Promise<T>((resolve) => {
    useConfirmStore.setState({ open: true, options, resolve: resolve as (value: unknown) => void });
  });
}

export const ConfirmDialog = {
  confirm: (options: Omit<ConfirmOptions, "choices">) => ask<boolean>({ ...options, choices: undefined }),
  choose: (options: ConfirmOptions & { choices: DialogChoice[] }) => ask<string | null>(options),
  respond,
};

/** A yes/no question with the fixed English buttons "OK" and "Cancel". */
export function confirmAction(title: string, message: string) {
  return ConfirmDialog.confirm({ title, message, confirmLabel: "OK", cancelLabel: "Cancel" });
}

/** A destructive question with the fixed English buttons "Delete" and "Cancel". */
export function confirmDeletion(title: string, message: string) {
  return ConfirmDialog.confirm({ title, message, confirmLabel: "Delete", cancelLabel: "Cancel", danger: true });
}

export function ConfirmDialogView() {
  const { open, options } = useConfirmStore();
  const shown = open && options !== null;
  // The dialog can lie over the native terminal view too.
  useOverlay(shown);
  const firstChoice = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const choice = isChoice(options);

  useDialogFocus(panel, shown, { initial: choice ? firstChoice : confirmButton });
  useEffect(() => {
    if (!shown) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        respond(choice ? null : false);
      } else if (event.key === "Enter") {
        event.preventDefault();
        // Tab reaches Cancel: Enter there must not confirm (a deletion, say).
        if (document.activeElement === cancelButton.current) respond(choice ? null : false);
        else respond(choice ? (options?.choices?.[0]?.key ?? null) : true);
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [shown, choice, options]);

  if (!shown || !options) return null;
  const cancelLabel = options.cancelLabel ?? "Cancel";
  return (
    <div className="confirm-backdrop" onMouseDown={(e) => e.target === e.currentTarget && respond(choice ? null : false)}>
      <div
        ref={panel}
        className="confirm-panel glass"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        aria-describedby="confirm-message"
        tabIndex={-1}>
        <div className="confirm-head">
          <span className={cx("confirm-icon", options.danger ? "confirm-icon-danger" : "confirm-icon-primary")}>
            <AlertIcon size={16} />
          </span>
          <div>
            <h2 id="confirm-title" className="confirm-title">
              {options.title}
            </h2>
            <div id="confirm-message" className="confirm-message">
              {options.message}
            </div>
          </div>
        </div>
        {choice ? (
          <div className="confirm-choices">
            {options.choices!.map((c, i) => (
              <button
                key={c.key}
                ref={i === 0 ? firstChoice : undefined}
                type="button"
                className={cx("confirm-choice", `choice-${c.variant ?? "ghost"}`)}
                onClick={() => respond(c.key)}>
                <span className="confirm-choice-text">
                  <span className="confirm-choice-label">{c.label}</span>
                  {c.description && <span className="confirm-choice-description">{c.description}</span>}
                </span>
                <ChevronRightIcon size={14} />
              </button>
            ))}
            <div className="confirm-actions">
              <Button ref={cancelButton} size="sm" variant="ghost" onClick={() => respond(null)}>
                {cancelLabel}
              </Button>
            </div>
          </div>
        ) : (
          <div className="confirm-actions">
            <Button ref={cancelButton} size="sm" variant="ghost" onClick={() => respond(false)}>
              {cancelLabel}
            </Button>
            <Button ref={confirmButton} size="sm" variant={options.danger ? "danger" : "primary"} onClick={() => respond(true)}>
              {options.confirmLabel ?? "OK"}
            </Button>
          </div>
        )}
      </div>
    </div>
  );
}
