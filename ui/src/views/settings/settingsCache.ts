// Writes into the cached settings map, so that every view sees a change
// before the native store has answered.
import type { QueryClient } from "@tanstack/react-query";
import { api, keys } from "../../bridge/commands";
import type { Settings } from "../../bridge/types";

export function cachedSetting(queryClient: QueryClient, key: string): string | undefined {
  return queryClient.getQueryData<Settings>(keys.settings())?.[key];
}

/** Sets (or, with undefined, removes) one key of the cached map. A read of
 * the map already under way began before this change and would put the old
 * value back when it answers, so it is cancelled first. */
export function writeCachedSetting(queryClient: QueryClient, key: string, value: string | undefined) {
  void queryClient.cancelQueries({ queryKey: keys.settings() });
  queryClient.setQueryData<Settings>(keys.settings(), (old) => {
    const next = { ...(old ?? {}) };
    if (value === undefined) delete next[key];
    else next[key] = value;
    return next;
  });
}

/** Stores a setting and rereads the map; a failure is not shown. */
export async function storeSetting(queryClient: QueryClient, key: string, value: string): Promise<void> {
  try {
    await api.setSetting(key, value);
    await queryClient.invalidateQueries({ queryKey: keys.settings() });
  } catch {
    // The shown value stays the stored one after the next read.
  }
}

/** Writes the cache at once and stores; when the store fails the old cached
 * value comes back. A read the write cancelled is made again once stored. */
export async function writeSettingOptimistically(queryClient: QueryClient, key: string, value: string): Promise<boolean> {
  const previous = cachedSetting(queryClient, key);
  writeCachedSetting(queryClient, key, value);
  try {
    await api.setSetting(key, value);
    void queryClient.invalidateQueries({ queryKey: keys.settings() });
    return true;
  } catch {
    writeCachedSetting(queryClient, key, previous);
    return false;
  }
}
