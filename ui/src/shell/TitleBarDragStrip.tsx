import { startDragging, toggleMaximize } from "../bridge/services";
import { cx } from "../components/primitives";
import { windowFrame } from "./windowFrame";

// An empty strip that moves the window; a double click toggles maximising.
// Only a window without a native title bar needs one.
export function TitleBarDragStrip({ className }: { className?: string }) {
  if (windowFrame() !== "custom") return null;
  return (
    <div
      className={cx("titlebar-drag-region", className)}
      data-dovrin-drag-region=""
      onMouseDown={(e) => {
        if (e.button === 0 && e.detail < 2) void startDragging().catch(() => undefined);
      }}
      onDoubleClick={() => void toggleMaximize().catch(() => undefined)}
    />
  );
}
