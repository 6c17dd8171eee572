import { useTranslation } from "react-i18next";
import type { DiagnosticItem } from "../../bridge/types";
import { AlertIcon } from "../../components/icons";
import { CheckCircleIcon, SlashCircleIcon, XCircleIcon } from "../icons";
import { diagnosticDetail, diagnosticLabel } from "./diagnosticsText";

const levelLooks = {
  ok: { Icon: CheckCircleIcon, className: "diag-ok" },
  warn: { Icon: AlertIcon, className: "diag-warn" },
  error: { Icon: XCircleIcon, className: "diag-error" },
  skip: { Icon: SlashCircleIcon, className: "diag-skip" },
} as const;

export function DiagnosticsList({ items }: { items: readonly DiagnosticItem[] }) {
  const { t } = useTranslation();
  return (
    <ul className="diagnostics-list">
      {items.map((item, index) => {
        const look = levelLooks[item.level as keyof typeof levelLooks] ?? levelLooks.skip;
        return (
          <li key={`${item.key}-${index}`} className={`diagnostic ${look.className}`} data-key={item.key}>
            <look.Icon size={16} className="diagnostic-icon" />
            <div>
              <div className="diagnostic-label">{diagnosticLabel(item, t)}</div>
              {item.detail !== "" && <div className="diagnostic-detail">{diagnosticDetail(item.detail, t)}</div>}
            </div>
          </li>
        );
      })}
    </ul>
  );
}
