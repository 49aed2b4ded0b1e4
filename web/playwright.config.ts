import { defineConfig } from "@playwright/test";

// Browser journeys: the built pages in Debian's Chromium, with the real core behind them
// through the headless test host (see e2e/harness.ts).
export default defineConfig({
  testDir: "e2e",
  globalSetup: "./e2e/build-pages.ts",
  timeout: 30_000,
  expect: { timeout: 5_000 },
  fullyParallel: true,
  workers: 4,
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: { executablePath: process.env.TOLVIK_CHROMIUM || "/usr/bin/chromium" },
  },
});
