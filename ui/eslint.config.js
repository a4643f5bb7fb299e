// The page's lint rules: ESLint's and typescript-eslint's recommended sets and React's current
// hook rules. `npm run lint` checks; `npm run lint -- --fix` applies what fixes itself.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "e2e/artifacts/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat["recommended-latest"],
  {
    rules: {
      // The preset only warns here; a missing dependency is a fault like the others.
      "react-hooks/exhaustive-deps": "error",
      // The conventions the page already keeps.
      eqeqeq: ["error", "smart"],
      "object-shorthand": "error",
      "@typescript-eslint/consistent-type-imports": ["error", { disallowTypeAnnotations: false }],
      // A leading underscore marks a parameter that a signature needs and the body does not.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  // The end-to-end scripts run under Node, outside the page.
  { files: ["e2e/**/*.mjs", "vite.config.ts"], languageOptions: { globals: globals.node } },
);
