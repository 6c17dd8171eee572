// How the page's window is framed, told by the address the native side loads:
// "native" when the window manager draws the title bar, "custom" when the
// page draws its own drag strips. Without the mark the page is in a browser:
// there is no native window to drag, maximise or hide.
export type WindowFrame = "native" | "custom" | "browser";

export function windowFrame(search: string = window.location.search): WindowFrame {
  const frame = new URLSearchParams(search).get("frame");
  return frame === "native" || frame === "custom" ? frame : "browser";
}
