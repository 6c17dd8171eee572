import { useTranslation } from "react-i18next";
import { NavLink, useLocation } from "react-router-dom";
import { PanelCloseIcon, PanelOpenIcon } from "../components/icons";
import { cx } from "../components/primitives";
import { isActivePath, navigation } from "./nav";
import { TitleBarDragStrip } from "./TitleBarDragStrip";

export interface SidebarProps {
  collapsed: boolean;
  /** Absent where the window is too narrow for the labels: no toggle then. */
  onToggle?: () => void;
  runningCount: number;
}

export function Sidebar({ collapsed, onToggle, runningCount }: SidebarProps) {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const toggleLabel = collapsed ? t("nav.expandSidebar") : t("nav.collapseSidebar");
  return (
    <aside className={cx("sidebar", "sidebar-glass", collapsed && "sidebar-collapsed")} data-collapsed={collapsed}>
      <TitleBarDragStrip className="sidebar-drag" />
      <div className="sidebar-toggle-row">
        {onToggle && (
          <button type="button" className="sidebar-toggle" title={toggleLabel} aria-label={toggleLabel} onClick={onToggle}>
            {collapsed ? <PanelOpenIcon size={16} /> : <PanelCloseIcon size={16} />}
          </button>
        )}
      </div>
      <nav className="sidebar-nav">
        {navigation.map((group, index) => (
          <div key={index} className={cx("nav-group", index === navigation.length - 1 && "nav-group-last")}>
            {group.titleKey && !collapsed && <div className="nav-group-title">{t(group.titleKey)}</div>}
            {group.items.map(({ path, labelKey, Icon }) => {
              const active = isActivePath(path, pathname);
              const label = t(labelKey);
              const badge = path === "/projects" && runningCount > 0;
              return (
                <NavLink
                  key={path}
                  to={path}
                  className={cx("nav-item", active && "nav-item-active")}
                  aria-current={active ? "page" : undefined}
                  title={collapsed ? label : undefined}
                  aria-label={collapsed ? label : undefined}>
                  <Icon size={16} />
                  {!collapsed && <span className="nav-label">{label}</span>}
                  {badge && (collapsed ? <span className="nav-dot" /> : <span className="nav-pill">{runningCount}</span>)}
                </NavLink>
              );
            })}
          </div>
        ))}
      </nav>
    </aside>
  );
}
