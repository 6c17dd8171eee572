// The main window's page: the hash router around the shell.
import { HashRouter } from "react-router-dom";
import { AppShell } from "./AppShell";

export function MainWindow() {
  return (
    <HashRouter>
      <AppShell />
    </HashRouter>
  );
}
