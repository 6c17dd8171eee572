import { describe, expect, it } from "vitest";
import type { ProjectPort } from "../bridge/types";
import { webPort } from "./webPort";

const declared = (...ports: number[]) => ports.map((port) => ({ id: port, port }) as ProjectPort);

describe("webPort", () => {
  it.each([
    [[], undefined],
    [[5432, 6379], undefined],
    [[5432, 6379, 8000], 8000],
    [[8000, 3306, 5173, 27017], 5173],
    [[80, 3000], 80],
  ])("of %j is %s", (ports, expected) => {
    expect(webPort(declared(...ports))?.port).toBe(expected);
  });
});
