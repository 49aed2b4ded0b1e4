import { defineConfig } from "vitest/config";

// The support address shown on the pages, a setting of the build (TOLVIK_SUPPORT_EMAIL).
const supportEmail = process.env.TOLVIK_SUPPORT_EMAIL || "support@tolvik.example.com";
// The vendor's web site, whose pages the About section opens (TOLVIK_VENDOR_ORIGIN).
const vendorOrigin = process.env.TOLVIK_VENDOR_ORIGIN || "https://tolvik.example.com";

export default defineConfig({
  define: {
    __TOLVIK_SUPPORT_EMAIL__: JSON.stringify(supportEmail),
    __TOLVIK_VENDOR_ORIGIN__: JSON.stringify(vendorOrigin),
  },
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
    exclude: ["e2e/**", "node_modules/**"],
    environment: "node",
    // Dates in the tests are written for one fixed zone.
    env: { TZ: "UTC" },
    // Rendering tests in jsdom take a few seconds on a busy machine.
    testTimeout: 20000,
  },
});
