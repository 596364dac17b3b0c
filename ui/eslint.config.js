// The web interface's lint: ESLint's and typescript-eslint's recommended
// rules, the rules of hooks, no import cycles, the layers of src/ as each
// folder's README says what it may call, and no feature importing another.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import fs from "node:fs";
import path from "node:path";

// What a folder of src/ may not import, from the "May call" line of its README.
const layers = [
  // The data layer: the bridge only.
  { target: "./src/api", from: ["features", "widgets", "surfaces", "session", "kit", "lib", "nav", "main.tsx"] },
  // The bridge: nothing of ours but itself.
  {
    target: "./src/bridge",
    from: ["api", "features", "widgets", "surfaces", "session", "kit", "lib", "nav", "testing", "main.tsx"],
  },
  // Shared page functions: plain, the kit at most.
  { target: "./src/lib", from: ["api", "bridge", "features", "widgets", "surfaces", "session", "nav", "main.tsx"] },
  // The interface kit: the bridge at most, never a page.
  { target: "./src/kit", from: ["api", "features", "widgets", "surfaces", "session", "lib", "nav", "main.tsx"] },
  // The session: the data layer, the bridge, the navigation store (src/nav), the kit's stores and the surface's name.
  {
    target: "./src/session",
    from: ["features", "widgets", "surfaces", "kit", "lib", "main.tsx"],
    except: { surfaces: ["./surface.ts"], kit: ["./stores"] },
  },
  // The pieces several features show: the data layer, the bridge, the kit, lib, nav and the session.
  { target: "./src/widgets", from: ["features", "surfaces", "main.tsx"] },
  // Features never reach up into the surfaces.
  { target: "./src/features", from: ["surfaces", "main.tsx"] },
  // The navigation store calls nothing else.
  {
    target: "./src/nav",
    from: ["api", "bridge", "features", "widgets", "surfaces", "session", "kit", "lib", "main.tsx"],
  },
  // The test stand-ins: the bridge's types.
  {
    target: "./src/testing",
    from: ["api", "features", "widgets", "surfaces", "session", "kit", "lib", "nav", "main.tsx"],
  },
];

// A feature imports no other feature: what two need moves down (widgets, api,
// kit, lib) and the surfaces compose them. One zone for every pair, from the
// folders present, so a new feature is held to it without editing this file.
const FEATURES = fs
  .readdirSync(path.join(import.meta.dirname, "src/features"), { withFileTypes: true })
  .filter((e) => e.isDirectory())
  .map((e) => e.name);
const featureZones = FEATURES.flatMap((own) =>
  FEATURES.filter((other) => other !== own).map((other) => ({
    target: `./src/features/${own}`,
    from: `./src/features/${other}`,
    message:
      `features/${own} may not import from features/${other}: a feature imports no other feature; ` +
      "move what both need down to widgets/, api/, kit/ or lib/, or let the surface compose them (see src/features/README.md).",
  })),
);

// Tests may also start the session as main.tsx does, but in the data layer
// only those of the local chat sync (it follows the session's account switches).
const TESTS = ["**/*.test.ts", "**/*.test.tsx"];
const SESSION_TESTS = ["src/api/localchat/*.test.ts"];
const zones = (tests, sessionInApi = false) =>
  layers
    .flatMap(({ target, from, except = {} }) =>
      from
        .filter((name) => !(tests && name === "session" && (sessionInApi || target !== "./src/api")))
        .map((name) => ({
          target,
          from: `./src/${name}`,
          ...(except[name] ? { except: except[name] } : {}),
          message: `${target.slice(2)} may not import from src/${name} (see its README).`,
        })),
    )
    .concat(featureZones);
const layerRule = (tests, sessionInApi) => [
  "error",
  { basePath: import.meta.dirname, zones: zones(tests, sessionInApi) },
];

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    settings: {
      // Our own modules are read in every one of these forms (import cycles run through them).
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs", ".json"] })],
    },
    rules: {
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": layerRule(false),
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { varsIgnorePattern: "^_", ignoreRestSiblings: true }],
    },
  },
  { files: TESTS, rules: { "import-x/no-restricted-paths": layerRule(true) } },
  { files: SESSION_TESTS, rules: { "import-x/no-restricted-paths": layerRule(true, true) } },
);
