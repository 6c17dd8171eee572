// The page's linter: the recommended rules of JavaScript, TypeScript and
// React's hooks, run by `npm run lint` (and `make test`). Formatting is
// Prettier's (.prettierrc), so no rule here is about layout.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // A name starting with "_" is unused on purpose (a prop taken out of a
      // spread), as TypeScript's noUnusedParameters already allows.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" }],
      // These two check what the React Compiler needs, and the page is not
      // built with it. The page keeps the newest value of a prop in a ref
      // during render (useLatest) so handlers keep one identity, and resets
      // a view's state in an effect when the thing it shows changes.
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
    },
  },
  {
    // The run log shows control characters as visible symbols, which takes
    // a regular expression of control characters.
    files: ["src/runs/RunLogDrawer.tsx"],
    rules: { "no-control-regex": "off" },
  },
);
