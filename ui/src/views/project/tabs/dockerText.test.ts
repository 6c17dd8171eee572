import { beforeEach, describe, expect, it } from "vitest";
import { initI18n, t } from "../../../i18n";
import { daemonState, dockerErrorText } from "./dockerText";

beforeEach(() => initI18n("en"));

const composeMissing =
  'Docker Compose is not installed: this docker client has no "compose" command (install the Docker Compose plugin, docker-compose-plugin)';

describe("docker texts", () => {
  it.each([
    [
      "Docker refuses this account (add it to the docker group)",
      "Docker refuses this account (add it to the docker group)",
      "Docker がこのアカウントを拒否しています（docker グループに追加してください）",
    ],
    ["Docker is not running", "Docker is not running", "Docker は起動していません"],
    [
      composeMissing,
      composeMissing,
      "Docker Compose がインストールされていません。この docker クライアントには「compose」コマンドがありません（Docker Compose プラグイン docker-compose-plugin をインストールしてください）",
    ],
    // docker's own words, and a deadline, pass as they are.
    ["no configuration file provided: not found\n", "no configuration file provided: not found\n", "no configuration file provided: not found\n"],
    [
      "docker compose ps did not finish within 5 seconds and was stopped",
      "docker compose ps did not finish within 5 seconds and was stopped",
      "docker compose ps did not finish within 5 seconds and was stopped",
    ],
    ["Docker is not running, probably", "Docker is not running, probably", "Docker is not running, probably"],
  ])("%j is shown as %j", (message, english, japanese) => {
    expect(dockerErrorText(message, t)).toBe(english);
    initI18n("ja");
    expect(dockerErrorText(message, t)).toBe(japanese);
  });

  it.each([
    [true, null, "running"],
    [false, null, "stopped"],
    [undefined, new Error("Docker refuses this account (add it to the docker group)"), "refused"],
    [true, new Error("Docker refuses this account (add it to the docker group)"), "refused"],
    [undefined, new Error("docker info did not finish within 5 seconds and was stopped"), "unknown"],
    [false, new Error("Docker is not running"), "unknown"],
  ] as const)("answer %j with error %j is %s", (running, error, state) => {
    expect(daemonState(running, error)).toBe(state);
  });
});
