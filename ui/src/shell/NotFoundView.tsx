// What an address without a page shows, instead of an empty content area.
import { useTranslation } from "react-i18next";
import { Link, useLocation } from "react-router-dom";
import { EmptyState } from "../components/primitives";

export function NotFoundView() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  return (
    <EmptyState
      data-view="not-found"
      title={<h1 className="not-found-title">{t("nav.notFoundTitle")}</h1>}
      description={t("nav.notFoundDesc", { path: pathname })}
      action={
        <Link className="btn btn-primary btn-md" to="/projects">
          {t("nav.projects")}
        </Link>
      }
    />
  );
}
