// Keyboard focus for the page's dialogs: it moves into a dialog when it
// opens, Tab and Shift+Tab cycle inside the topmost one, and it goes back to
// where it was when the dialog closes. Without this the page behind the
// backdrop keeps the focus, and Enter acts on it.
import { useEffect, type RefObject } from "react";

const FOCUSABLE = ["a[href]", "button", "input", "select", "textarea", "[tabindex]", "[contenteditable=''], [contenteditable='true']"].join(", ");

// Open dialogs, innermost last: only the topmost holds the focus.
const openDialogs: HTMLElement[] = [];

// The elements that last had the focus, newest last. A dialog's own content
// may take the focus before the dialog sees it (an autofocused field), and a
// button that turns disabled while it works drops it to the body: the one to
// give it back to is then the latest before that.
const recentFocus: HTMLElement[] = [];
if (typeof document !== "undefined") {
  document.addEventListener("focusin", (event) => {
    if (!(event.target instanceof HTMLElement)) return;
    recentFocus.push(event.target);
    if (recentFocus.length > 8) recentFocus.shift();
  });
}

function openerOf(root: HTMLElement): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !root.contains(active)) return active;
  for (let i = recentFocus.length - 1; i >= 0; i--) {
    const el = recentFocus[i];
    if (el.isConnected && !root.contains(el)) return el;
  }
  return null;
}

function reachable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled || el.closest("[hidden], [inert]")) return false;
  const style = getComputedStyle(el);
  return style.display !== "none" && style.visibility !== "hidden";
}

/** The elements Tab reaches inside `root`, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(reachable);
}

/** The first tab stop of `root` that is not a help button: a field's help comes after it, never first. */
function firstField(root: HTMLElement): HTMLElement | undefined {
  const stops = tabStops(root);
  return stops.find((el) => !el.closest(".help-tooltip")) ?? stops[0];
}

function topmost(): HTMLElement | undefined {
  return openDialogs[openDialogs.length - 1];
}

/**
 * While `open`, keeps the focus inside `panel`. On opening the focus goes to
 * `initial` when given, else stays where the dialog's own content put it
 * (an autofocused field), else to the first of `preferred` that holds a tab
 * stop, else to the panel's first tab stop, else to the panel itself; a help
 * button is taken only where nothing else is.
 */
export function useDialogFocus(
  panel: RefObject<HTMLElement | null>,
  open: boolean,
  options: { initial?: RefObject<HTMLElement | null>; preferred?: RefObject<HTMLElement | null> } = {},
) {
  const { initial, preferred } = options;
  useEffect(() => {
    const root = panel.current;
    if (!open || !root) return undefined;
    const returnTo = openerOf(root);
    openDialogs.push(root);

    const first = () => (preferred?.current && firstField(preferred.current)) || firstField(root) || root;
    const target = initial?.current ?? (root.contains(document.activeElement) ? null : first());
    target?.focus({ preventScroll: true });

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || topmost() !== root) return;
      const stops = tabStops(root);
      event.preventDefault();
      if (stops.length === 0) {
        root.focus({ preventScroll: true });
        return;
      }
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length;
      stops[next].focus();
    };
    // A click on the page behind, or a script, must not leave the focus there.
    const onFocusIn = (event: FocusEvent) => {
      if (topmost() === root && event.target instanceof Node && !root.contains(event.target)) first().focus({ preventScroll: true });
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(root), 1);
      // Not when the opener is gone (the dialog led to another page).
      if (returnTo?.isConnected) returnTo.focus({ preventScroll: true });
    };
  }, [open, panel, initial, preferred]);
}
