// ESLint's settings for the page, its build and its tests (npm run lint): the recommended rules,
// with the globals of where each file runs. Prettier lays the code out; ESLint finds faults.
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: "latest", sourceType: "module" },
    linterOptions: { reportUnusedDisableDirectives: "error" },
  },
  // The page and its workers: where.js and protocol.js run on both sides, and the single file's
  // where_inline.js too.
  {
    files: ["src/**/*.js", "author/where_inline.js"],
    languageOptions: { globals: { ...globals.browser, ...globals.worker } },
  },
  // The build, and the tests, which run in Node and hand functions to the browser to run there.
  {
    files: ["*.mjs", "*.js", "author/*.mjs", "test/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["test/**/*.mjs"],
    languageOptions: { globals: globals.browser },
  },
];
