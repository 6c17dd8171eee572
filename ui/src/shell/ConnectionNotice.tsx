import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { pageToken } from "../bridge/bridge";
import { useConnection } from "../bridge/connection";

/** Its children while the bridge knows this page's token, else the not-connected message. */
export function SessionGate({ children }: { children: ReactNode }) {
  const refused = useConnection((s) => s.sessionRefused);
  return refused || pageToken() === "" ? <NotConnectedView /> : <>{children}</>;
}

/** The whole page when the bridge does not know this page's token. */
export function NotConnectedView() {
  const { t } = useTranslation();
  return (
    <div className="not-connected" role="alert" data-testid="not-connected">
      <div className="not-connected-panel">
        <h1 className="not-connected-title">{t("nav.notConnectedTitle")}</h1>
        <p className="not-connected-body">{t("nav.notConnectedBody")}</p>
      </div>
    </div>
  );
}

/** A strip across the content while the event stream is down. */
export function EventsLostBanner() {
  const { t } = useTranslation();
  const lost = useConnection((s) => s.eventsLost);
  if (!lost) return null;
  return (
    <div className="events-lost-banner" role="status">
      {t("nav.eventsLost")}
    </div>
  );
}
