import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { api, keys } from "../../bridge/commands";
import type { Settings } from "../../bridge/types";
import { cachedSetting, writeSettingOptimistically } from "./settingsCache";

// A store on the native side: reads and writes answer when the test lets them.
function fakeStore(initial: Settings) {
  const stored: Settings = { ...initial };
  const pendingReads: Array<() => void> = [];
  const getSettings = vi.spyOn(api, "getSettings").mockImplementation(() => {
    const snapshot = { ...stored };
    return new Promise((resolve) => pendingReads.push(() => resolve(snapshot)));
  });
  const pendingWrites: Array<() => void> = [];
  const setSetting = vi.spyOn(api, "setSetting").mockImplementation(
    (key, value) =>
      new Promise((resolve) =>
        pendingWrites.push(() => {
          stored[key] = value;
          resolve();
        }),
      ),
  );
  const answerReads = () => pendingReads.splice(0).forEach((answer) => answer());
  const finishWrites = () => pendingWrites.splice(0).forEach((finish) => finish());
  return { stored, getSettings, setSetting, answerReads, finishWrites };
}

function watchedClient() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const observer = new QueryObserver(queryClient, { queryKey: keys.settings(), queryFn: api.getSettings });
  const seen: Array<string | undefined> = [];
  const unsubscribe = observer.subscribe((result) => seen.push(result.data?.projectListView));
  return { queryClient, seen, unsubscribe };
}

const until = (condition: () => boolean) => vi.waitFor(() => expect(condition()).toBe(true));

afterEach(() => vi.restoreAllMocks());

describe("a setting written at once", () => {
  it("is not put back by a read of the map that began before it", async () => {
    const store = fakeStore({ projectListView: "list" });
    const { queryClient, seen, unsubscribe } = watchedClient();
    await until(() => store.getSettings.mock.calls.length === 1);
    store.answerReads();
    await until(() => cachedSetting(queryClient, "projectListView") === "list");

    // A read begins (a window focus, another view mounting), then the user
    // switches the view before it answers.
    void queryClient.refetchQueries({ queryKey: keys.settings() });
    const written = writeSettingOptimistically(queryClient, "projectListView", "grid");
    expect(cachedSetting(queryClient, "projectListView")).toBe("grid");
    store.answerReads();
    await until(() => !queryClient.isFetching());
    expect(cachedSetting(queryClient, "projectListView")).toBe("grid");
    store.finishWrites();
    expect(await written).toBe(true);
    store.answerReads();
    await until(() => !queryClient.isFetching());
    expect(store.stored.projectListView).toBe("grid");
    // Once written, the view never showed the old value again.
    expect(seen.slice(seen.indexOf("grid"))).not.toContain("list");
    expect(cachedSetting(queryClient, "projectListView")).toBe("grid");
    unsubscribe();
  });

  it("comes back to the old value when the store refuses it", async () => {
    const store = fakeStore({ projectListView: "list" });
    store.setSetting.mockRejectedValue(new Error("database is locked"));
    const { queryClient, unsubscribe } = watchedClient();
    await until(() => store.getSettings.mock.calls.length === 1);
    store.answerReads();
    await until(() => cachedSetting(queryClient, "projectListView") === "list");
    expect(await writeSettingOptimistically(queryClient, "projectListView", "grid")).toBe(false);
    expect(cachedSetting(queryClient, "projectListView")).toBe("list");
    unsubscribe();
  });
});
