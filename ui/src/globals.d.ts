// Defined by vite.config.ts for every build and test run: the program's
// version, from the top CMakeLists.txt (scripts/version.ts).
declare const __TOVIX_VERSION__: string;
