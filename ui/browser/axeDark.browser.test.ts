// axe-core over every route and the launcher in the dark theme, in chromium
// against the real binary: no serious or critical violation.
import { describe } from "vitest";
import { describeAxe } from "./axeRoutes";

describe("accessibility in the dark theme", () => describeAxe("dark"));
