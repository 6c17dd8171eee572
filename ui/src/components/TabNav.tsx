import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { ChevronDownIcon } from "./icons";
import { menuKeyTarget } from "./menuKeys";
import { cx } from "./primitives";
import { useOverlay } from "./overlay";

export interface TabEntry {
  key: string;
  label: ReactNode;
}
export interface TabGroupItem {
  key: string;
  label: ReactNode;
  icon?: ReactNode;
}
export interface TabGroup {
  label: ReactNode;
  items: TabGroupItem[];
}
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
  const menu = useRef<HTMLDivElement>(null);
  const triggers = useRef(new Map<number, HTMLButtonElement>());
  // Which item takes the focus once the menu is drawn: the last when opened
  // by ArrowUp, else the first, whether a key or a click opened it.
  const focusOnOpen = useRef<"first" | "last" | null>(null);
  useOverlay(openGroup !== null);

  useEffect(() => {
    const where = focusOnOpen.current;
    focusOnOpen.current = null;
    const items = menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]');
    if (where && items && items.length > 0) items[where === "first" ? 0 : items.length - 1].focus();
  }, [openGroup]);

  const openByKey = (event: ReactKeyboardEvent, index: number) => {
    const where = event.key === "ArrowDown" ? "first" : event.key === "ArrowUp" ? "last" : null;
    if (!where) return;
    event.preventDefault();
    focusOnOpen.current = where;
    setOpenGroup(index);
  };

  // Enter, Space and a click all arrive here.
  const toggle = (index: number) => {
    if (openGroup === index) {
      setOpenGroup(null);
      return;
    }
    focusOnOpen.current = "first";
    setOpenGroup(index);
  };

  // A chosen item leaves the focus on the menu's button, not on the page's
  // body, where the removed item would drop it.
  const choose = (key: string) => {
    if (openGroup !== null) triggers.current.get(openGroup)?.focus();
    setOpenGroup(null);
    onChange(key);
  };

  const moveInMenu = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const items = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]')];
    const to = menuKeyTarget(event.key, items.indexOf(document.activeElement as HTMLElement), items.length);
    if (to === null) return;
    event.preventDefault();
    items[to].focus();
  };

  useEffect(() => {
    if (openGroup === null) return undefined;
    const onPointer = (event: PointerEvent) => {
      if (bar.current && !bar.current.contains(event.target as Node)) setOpenGroup(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Focus goes back to the menu's button when it was inside the menu.
      if (menu.current?.contains(document.activeElement)) triggers.current.get(openGroup)?.focus();
      setOpenGroup(null);
    };
    // Tab (or a script) moving the focus out of the menu and its button closes it.
    const onFocus = (event: FocusEvent) => {
      const group = triggers.current.get(openGroup)?.parentElement;
      if (group && event.target instanceof Node && !group.contains(event.target)) setOpenGroup(null);
    };
    document.addEventListener("focusin", onFocus);
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocus);
    };
  }, [openGroup]);

  return (
    <div ref={bar} className="tabnav">
      {nav.map((entry, index) => {
        if (!isGroup(entry)) {
          return (
            <button
              key={entry.key}
              type="button"
              className={cx("tabnav-tab", entry.key === active && "tabnav-active glass-soft")}
              onClick={() => {
                setOpenGroup(null);
                onChange(entry.key);
              }}>
              {entry.label}
            </button>
          );
        }
        const open = openGroup === index;
        const holdsActive = entry.items.some((item) => item.key === active);
        return (
          <div key={index} className="tabnav-group">
            <button
              type="button"
              aria-haspopup="menu"
              aria-expanded={open}
              ref={(el) => {
                if (el) triggers.current.set(index, el);
                else triggers.current.delete(index);
              }}
              className={cx("tabnav-tab", (holdsActive || open) && "tabnav-active glass-soft")}
              onClick={() => toggle(index)}
              onKeyDown={(e) => openByKey(e, index)}>
              {entry.label}
              <ChevronDownIcon size={12} />
            </button>
            {open && (
              <div ref={menu} role="menu" className="tabnav-menu glass-soft" onKeyDown={moveInMenu}>
                {entry.items.map((item) => (
                  <button
                    key={item.key}
                    role="menuitem"
                    type="button"
                    className={cx("tabnav-item", item.key === active && "tabnav-item-active")}
                    onClick={() => choose(item.key)}>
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
