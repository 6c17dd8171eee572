// The limits of the tests' waits. A wait ends a hang; it never judges speed,
// so each limit is one that only a hang reaches on a loaded machine.

/** One wait for a condition: a poll, a locator, a page's answer. */
export const HANG_MS = 300_000;

/** One test or hook, which may wait several times. */
export const TEST_HANG_MS = 900_000;
