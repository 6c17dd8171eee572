// Decisions taken once per page load, before anything renders.
import { QueryClient } from "@tanstack/react-query";

export type WindowKind = "main" | "launcher";

export function windowKind(hash: string): WindowKind {
  return hash === "#/launcher" ? "launcher" : "main";
}

/** One cache per page: fresh for 5 s, one retry, no refetch on focus. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 5_000, retry: 1, refetchOnWindowFocus: false },
    },
  });
}
