import { useEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDownIcon } from "./icons";
import { cx } from "./primitives";
import { useOverlay } from "./overlay";

export interface TabEntry { key: string; label: ReactNode }
export interface TabGroupItem { key: string; label: ReactNode; icon?: ReactNode }
export interface TabGroup { label: ReactNode; items: TabGroupItem[] }
export type TabNavEntry = TabEntry | TabGroup;

function isGroup(entry: TabNavEntry): entry is TabGroup {
  return "items" in entry;
}

export interface TabNavProps {
  nav: TabNavEntry[];
  active: string;
  onChange: (key: string) => void;
}

export function TabNav({ nav, active, onChange }: TabNavProps) {
  const [openGroup, setOpenGroup] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  useOverlay(openGroup !== null);

  useEffect(() => {
    if (openGroup === null) return undefined;
    const onPointer = (event: PointerEvent) => {
      if (bar.current && !bar.current.contains(event.target as Node)) setOpenGroup(null);
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setOpenGroup(null);
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [openGroup]);

  return (
    <div ref={bar} className="tabnav">
      {nav.map((entry, index) => {
        if (!isGroup(entry)) {
          return (
            <button key={entry.key} type="button" className={cx("tabnav-tab", entry.key === active && "tabnav-active glass-soft")}
              onClick={() => { setOpenGroup(null); onChange(entry.key); }}>
              {entry.label}
            </button>
          );
        }
        const open = openGroup === index;
        const holdsActive = entry.items.some((item) => item.key === active);
        return (
          <div key={index} className="tabnav-group">
            <button type="button" aria-haspopup="menu" aria-expanded={open}
              className={cx("tabnav-tab", (holdsActive || open) && "tabnav-active glass-soft")}
              onClick={() => setOpenGroup(open ? null : index)}
              onKeyDown={(e) => { if (e.key === "ArrowDown") { e.preventDefault(); setOpenGroup(index); } }}>
              {entry.label}
              <ChevronDownIcon size={12} />
            </button>
            {open && (
              <div role="menu" className="tabnav-menu glass-soft">
                {entry.items.map((item) => (
                  <button key={item.key} role="menuitem" type="button" className={cx("tabnav-item", item.key === active && "tabnav-item-active")}
                    onClick={() => { setOpenGroup(null); onChange(item.key); }}>
                    {item.icon}
                    {item.label}
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
