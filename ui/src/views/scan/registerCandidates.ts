// Registers scan candidates one after the other: a fresh analysis, then the
// registration of that analysis; a failure is noted and the next one goes on.
import { api } from "../../bridge/commands";
import type { ScanCandidate } from "../../bridge/types";

export interface RegisterProgress {
  current: number;
  total: number;
  name: string;
}
export interface RegisterOutcome {
  count: number;
  errors: string[];
}

export async function registerCandidates(list: readonly ScanCandidate[], onProgress: (progress: RegisterProgress) => void): Promise<RegisterOutcome> {
  const errors: string[] = [];
  let count = 0;
  for (const [index, candidate] of list.entries()) {
    onProgress({ current: index + 1, total: list.length, name: candidate.name });
    try {
      const analysis = await api.analyzeProject(candidate.path);
      await api.registerAnalyzedProject(analysis);
      count += 1;
    } catch (error) {
      errors.push(`${candidate.name}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  return { count, errors };
}
