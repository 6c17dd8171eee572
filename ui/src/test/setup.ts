import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { HANG_MS } from "./hang";

// React Testing Library needs this flag to wrap updates in act() for us.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// waitFor and findBy wait for a condition; on a loaded machine (the native
// tests running beside these) the page may need far longer than the default
// second, so the limit only bounds a real failure.
configure({ asyncUtilTimeout: HANG_MS });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
