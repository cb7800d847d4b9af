// ESLint for the project's JavaScript: the page's script (a classic script
// in the browser) and the test drivers (modules under Node). Run from the
// top of the project, as CI does:
//   tests/browser/node_modules/.bin/eslint -c tests/browser/eslint.config.mjs web tests
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["**/node_modules/**", "build*/**"] },
  js.configs.recommended,
  {
    files: ["web/**/*.js"],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    files: ["tests/**/*.mjs"],
    languageOptions: { sourceType: "module", globals: globals.node },
  },
];
