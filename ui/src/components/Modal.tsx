import { useEffect, type ReactNode } from "react";
import { CloseIcon } from "./icons";
import { cx } from "./primitives";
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
      <div className={cx("modal-panel", "glass", wide && "modal-wide")} role="dialog" aria-modal="true">
        <div className="modal-header">
          <div className="modal-title">{title}</div>
          <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
            <CloseIcon size={14} />
          </button>
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
