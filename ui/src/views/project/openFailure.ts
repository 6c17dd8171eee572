// The project page's open buttons (editor, terminal, folder, addresses) all
// report a refusal the same way: the native side's text, in the page's banner.
import { createContext, useContext, useMemo } from "react";

type Report = (error: unknown) => void;

export const OpenFailureContext = createContext<Report>(() => undefined);

// An opener that starts an open and hands its failure to `report`.
export function openReporting(report: Report): (opening: Promise<unknown>) => void {
  return (opening) => {
    opening.catch(report);
  };
}

// The opener of the tabs, reporting to the page's banner.
export function useOpen(): (opening: Promise<unknown>) => void {
  const report = useContext(OpenFailureContext);
  return useMemo(() => openReporting(report), [report]);
}
