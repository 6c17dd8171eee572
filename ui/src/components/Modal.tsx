import { useEffect, useId, useRef, type ReactNode } from "react";
import { CloseIcon } from "./icons";
import { cx } from "./primitives";
import { useDialogFocus } from "./dialogFocus";
import { useOverlay } from "./overlay";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}

export function Modal({ open, onClose, title, wide = false, children }: ModalProps) {
  useOverlay(open);
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useDialogFocus(panel, open, { preferred: body });
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open, onClose]);
  if (!open) return null;
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={panel}
        className={cx("modal-panel", "glass", wide && "modal-wide")}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}>
        <div className="modal-header">
          <h2 id={titleId} className="modal-title">
            {title}
          </h2>
          <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
            <CloseIcon size={14} />
          </button>
        </div>
        <div ref={body} className="modal-body">
          {children}
        </div>
      </div>
    </div>
  );
}
