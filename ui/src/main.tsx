import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router-dom";
import { I18nextProvider } from "react-i18next";
import "./theme/theme.css";
import "./components/components.css";
import "./shell/shell.css";
import { createQueryClient, windowKind } from "./bootstrap";
import { i18n, initI18n } from "./i18n";
import { restoreStoredTheme } from "./theme/theme";
import { AppShell } from "./shell/AppShell";
import { SessionGate } from "./shell/ConnectionNotice";
import { LauncherView } from "./views/launcher/LauncherView";

const kind = windowKind(window.location.hash);
if (kind === "launcher") document.documentElement.classList.add("launcher-document");
restoreStoredTheme();
initI18n();
const queryClient = createQueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={queryClient}>
        {kind === "launcher" ? (
          <SessionGate>
            <LauncherView />
          </SessionGate>
        ) : (
          <HashRouter>
            <AppShell />
          </HashRouter>
        )}
      </QueryClientProvider>
    </I18nextProvider>
  </StrictMode>,
);
