import { defineConfig } from "vitest/config";

export default defineConfig({
  // Relative asset addresses: the core serves dist/ from its own scheme.
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["tests/**/*.test.{ts,tsx}"],
    environment: "node",
    // Dates in the tests are written for one fixed zone.
    env: { TZ: "UTC" },
  },
});
