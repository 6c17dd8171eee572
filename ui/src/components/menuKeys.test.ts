import { describe, expect, it } from "vitest";
import { menuKeyTarget } from "./menuKeys";

describe("menuKeyTarget", () => {
  it.each([
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 0],
    ["ArrowDown", -1, 3, 0],
    ["ArrowUp", 0, 3, 2],
    ["ArrowUp", 2, 3, 1],
    ["ArrowUp", -1, 3, 2],
    ["Home", 2, 3, 0],
    ["End", 0, 3, 2],
    ["Tab", 0, 3, null],
    ["a", 0, 3, null],
    ["ArrowDown", -1, 0, null],
  ])("%s from %i of %i goes to %s", (key, at, count, to) => {
    expect(menuKeyTarget(key, at, count)).toBe(to);
  });
});
