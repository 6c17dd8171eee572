import { describe, expect, it } from "vitest";
import { blankField, commandTypeLabel, outputTail, runDirectory, runQuestion, splitSessions } from "./tabText";

const texts = { dangerous: "This command may be dangerous.", runConfirm: "Run this command?" };

describe("runQuestion", () => {
  it.each([
    [true, false, "This command may be dangerous.\n\nRun this command?\n\nrm -rf x"],
    [true, true, "This command may be dangerous.\n\nRun this command?\n\nrm -rf x"],
    [false, true, "Run this command?\n\nrm -rf x"],
    [false, false, null],
  ])("dangerous %s, confirmation %s", (dangerous, confirm, expected) => {
    expect(runQuestion("rm -rf x", dangerous, confirm, texts)).toBe(expected);
  });
});

describe("tab helpers", () => {
  it("runs in the project folder when the command has no directory", () => {
    expect(runDirectory(null, "/p")).toBe("/p");
    expect(runDirectory("", "/p")).toBe("/p");
    expect(runDirectory("/p/web", "/p")).toBe("/p/web");
  });

  it("keeps the last 4,000 characters of output", () => {
    const text = "a".repeat(6000) + "b".repeat(4000);
    expect(outputTail(text)).toBe("b".repeat(4000));
    expect(outputTail("short")).toBe("short");
  });

  it("shows an unknown command type as itself", () => {
    expect(commandTypeLabel("docker_up")).toBe("Docker up");
    expect(commandTypeLabel("weird")).toBe("weird");
  });

  it("treats blanks-only text as blank", () => {
    expect(blankField("  ", "npm test")).toBe(true);
    expect(blankField("n", "c")).toBe(false);
  });
});

describe("splitSessions", () => {
  it("shows only the newest open session and keeps the ended ones in order", () => {
    const list = [
      { id: 3, endedAt: null },
      { id: 2, endedAt: "x" },
      { id: 1, endedAt: null },
      { id: 0, endedAt: "y" },
    ];
    const { active, ended } = splitSessions(list);
    expect(active?.id).toBe(3);
    expect(ended.map((s) => s.id)).toEqual([2, 0]);
    expect(splitSessions([]).active).toBeNull();
  });
});
