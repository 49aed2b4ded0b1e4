// The journeys' own page (views/views.html), built once per run by the global set-up into a
// temporary folder of its own (removed at the end of the run), and served under
// /journey-views/ of the harness's server, with the app's CSP.
import { mkdtempSync, rmSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";
import { build } from "vite";
import type { Tolvik } from "./harness";
import { CSP } from "./server";

const webDir = fileURLToPath(new URL("..", import.meta.url));
const PREFIX = "/journey-views";
const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
};
// Where the global set-up tells the workers it built the views.
const DIR_VARIABLE = "TOLVIK_JOURNEY_VIEWS";

/** Builds the views for the whole run; the function it returns removes them again. */
export async function buildViews(): Promise<() => void> {
  const outDir = mkdtempSync(join(tmpdir(), "tolvik-views-"));
  await build({
    root: webDir,
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, rollupOptions: { input: join(webDir, "e2e/views/views.html") } },
  });
  process.env[DIR_VARIABLE] = outDir;
  return () => rmSync(outDir, { recursive: true, force: true });
}

function viewsDir(): string {
  const dir = process.env[DIR_VARIABLE];
  if (!dir) throw new Error(`${DIR_VARIABLE} is not set: the journeys' global set-up builds the views`);
  return dir;
}

/**
 * Puts the main window's page on one of the journeys' views. The start page goes first, and
 * the replies it still waits for drain while the window shows nothing.
 */
export async function openView(t: Tolvik, view: string): Promise<void> {
  const dir = viewsDir();
  const page = t.main;
  const origin = new URL(page.url()).origin;
  await page.route(`${origin}${PREFIX}/**`, async (route) => {
    const rel = normalize(decodeURIComponent(new URL(route.request().url()).pathname.slice(PREFIX.length)));
    try {
      const body = await readFile(join(dir, rel));
      await route.fulfill({
        status: 200,
        body,
        headers: { "Content-Type": TYPES[extname(rel)] ?? "application/octet-stream", "Content-Security-Policy": CSP },
      });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  await page.goto("about:blank");
  await page.waitForTimeout(500);
  await page.goto(`${origin}${PREFIX}/e2e/views/views.html#${view}`);
  await page.waitForSelector("body[data-ready]");
  await page.bringToFront();
}

/** Shows another of the views in the main window (a fresh page, as when a view appears). */
export async function switchView(t: Tolvik, view: string): Promise<void> {
  const url = new URL(t.main.url());
  url.hash = view;
  await t.main.goto("about:blank");
  await t.main.waitForTimeout(300);
  await t.main.goto(url.toString());
  await t.main.waitForSelector("body[data-ready]");
  await t.main.bringToFront();
}

/** Shows one of the main window's views through its sidebar. */
export async function showView(main: Page, label: string): Promise<void> {
  await main.locator(".sidebar").getByRole("button", { name: label, exact: true }).click();
}

/** Shows one section of the Settings view, which is shown already. */
export async function showSection(main: Page, section: string): Promise<void> {
  await main.locator(".settings-nav").getByRole("button", { name: section, exact: true }).click();
}

/** Shows Settings through the sidebar, at one of its sections. */
export async function openSettings(main: Page, section: string): Promise<void> {
  await showView(main, "Settings");
  await showSection(main, section);
}
