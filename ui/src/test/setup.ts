import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

// React Testing Library needs this flag to wrap updates in act() for us.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
