import { StrictMode, Suspense, lazy } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import "./theme/theme.css";
import "./components/components.css";
import "./shell/shell.css";
import { createQueryClient, windowKind } from "./bootstrap";
import { i18n, initI18n } from "./i18n";
import { restoreStoredTheme } from "./theme/theme";
import { SessionGate } from "./shell/ConnectionNotice";

// Each window loads only its own page: the launcher's is a small part of
// the main window's, and it must show at once when first called up.
const LauncherView = lazy(() => import("./views/launcher/LauncherView").then((m) => ({ default: m.LauncherView })));
const MainWindow = lazy(() => import("./shell/MainWindow").then((m) => ({ default: m.MainWindow })));

const kind = windowKind(window.location.hash);
if (kind === "launcher") {
  // The launcher follows the system's appearance: no theme is applied.
  document.documentElement.classList.add("launcher-document");
} else {
  restoreStoredTheme();
}
initI18n();
const queryClient = createQueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={queryClient}>
        <Suspense fallback={null}>
          {kind === "launcher" ? (
            <SessionGate>
              <LauncherView />
            </SessionGate>
          ) : (
            <MainWindow />
          )}
        </Suspense>
      </QueryClientProvider>
    </I18nextProvider>
  </StrictMode>,
);
