// The fixture of every journey: both windows' pages in one browser, served from dist/ with
// the app's CSP, their messages relayed to the real core in a headless test host with a
// data folder of its own. A page reaches Node through the binding `__tolvikTestSend`; the
// host's output goes back to the page it names through `window.__tolvik.receive`, in order.
import { test as base, expect, type Page } from "@playwright/test";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { fakeAi, type FakeAi } from "./fakeAi";
import { TestHost, type Message, type WindowLabel } from "./host";
import { servePages, type PageServer } from "./server";

export { expect };

/** A reply that a test gives in place of the core: a value, or an error text. */
export type Answer = { value: unknown } | { error: string };
export type Answers = (window: WindowLabel, cmd: string, args: Record<string, unknown>) => Answer | undefined;

// Commands the core does not have yet. The harness answers them only while the core itself
// replies "command X not found", so the core's own answer takes over as soon as it exists.
const STAND_INS: Record<string, unknown> = {
  capture_status: { active: false, session_id: "", mic: false, system: false, started_at: 0 },
  // The dashboard, the main window's first view, lists the speech models.
  model_list: [],
};

export interface Tolvik {
  main: Page;
  assistant: Page;
  host: TestHost;
  /** Calls a core command from the test itself, as the given window. */
  invoke<T = unknown>(window: WindowLabel, cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Uncaught page errors and console errors seen so far, per window. */
  problems: Record<WindowLabel, string[]>;
}

export interface StartOptions {
  answers?: Answers;
  /** Folder given to the host as XDG_DATA_HOME (a fresh temporary one by default). */
  dataHome?: string;
  /** Variables of the host's environment that the test sets itself (PATH, say). */
  env?: Record<string, string>;
}

const distDir = fileURLToPath(new URL("../dist", import.meta.url));
// Ids of the test's own invokes: far above what a page numbers in one journey.
const OWN_IDS_FROM = 1_000_000_000;

export const test = base.extend<{
  /**
   * Makes a fresh folder under the temporary folder for the test's own files. Every one is
   * removed when the test ends, after the hosts have ended (a host writes its log until then).
   */
  scratchDir: (prefix: string) => string;
  tolvik: (options?: StartOptions) => Promise<Tolvik>;
  /** A stand-in AI service of the test's own, closed when the test ends; see connectAi. */
  ai: FakeAi;
}>({
  scratchDir: async ({}, use) => {
    const made: string[] = [];
    await use((prefix) => {
      const dir = mkdtempSync(join(tmpdir(), `tolvik-${prefix}-`));
      made.push(dir);
      return dir;
    });
    for (const dir of made) rmSync(dir, { recursive: true, force: true });
  },
  tolvik: async ({ browser, scratchDir }, use) => {
    void scratchDir; // set up first and so ended last: the test's folders outlive its hosts
    const cleanups: Array<() => Promise<unknown>> = [];
    await use(async (options = {}) => {
      const server: PageServer = await servePages(distDir);
      cleanups.push(() => server.close());
      const context = await browser.newContext();
      cleanups.push(() => context.close());

      const pages = {} as Record<WindowLabel, Page>;
      const queues: Record<WindowLabel, Promise<unknown>> = { main: Promise.resolve(), assistant: Promise.resolve() };
      const problems: Record<WindowLabel, string[]> = { main: [], assistant: [] };
      const sentCmd = new Map<string, string>();
      const own = new Map<number, (m: Message) => void>();
      let nextOwn = OWN_IDS_FROM;

      const deliver = (window: WindowLabel, message: Record<string, unknown>) => {
        const page = pages[window];
        queues[window] = queues[window].then(() =>
          page
            .evaluate((m) => (globalThis as unknown as { __tolvik: { receive(m: unknown): void } }).__tolvik.receive(m), message)
            .catch(() => {}),
        );
      };

      const host = new TestHost(
        (m) => {
          const { window, ...message } = m;
          const id = typeof message.id === "number" ? message.id : null;
          if (message.t === "reply" && id !== null) {
            const waiter = own.get(id);
            if (waiter) {
              own.delete(id);
              return waiter(m);
            }
            const cmd = sentCmd.get(`${window}:${id}`);
            sentCmd.delete(`${window}:${id}`);
            if (cmd && cmd in STAND_INS && message.ok === false && message.error === `command ${cmd} not found`) {
              return deliver(window, { t: "reply", id, ok: true, value: STAND_INS[cmd] });
            }
          }
          deliver(window, message);
        },
        { dataHome: options.dataHome, env: options.env },
      );
      cleanups.push(() => host.close());

      const relay = (window: WindowLabel, text: string) => {
        const m = JSON.parse(text) as Record<string, unknown>;
        if (m.t === "invoke" && typeof m.cmd === "string") {
          const answer = options.answers?.(window, m.cmd, (m.args ?? {}) as Record<string, unknown>);
          if (answer) {
            const reply = "error" in answer ? { ok: false, error: answer.error } : { ok: true, value: answer.value };
            return deliver(window, { t: "reply", id: m.id, ...reply });
          }
          sentCmd.set(`${window}:${String(m.id)}`, m.cmd);
        }
        host.send({ ...m, window });
      };

      for (const window of ["main", "assistant"] as const) {
        const page = await context.newPage();
        pages[window] = page;
        page.on("pageerror", (e) => problems[window].push(e.message));
        page.on("console", (msg) => {
          if (msg.type() === "error") problems[window].push(msg.text());
        });
        await page.exposeBinding("__tolvikTestSend", (_source, text: string) => relay(window, text));
      }
      await Promise.all([
        pages.main.goto(`${server.url}/index.html`),
        pages.assistant.goto(`${server.url}/index.html#assistant`),
      ]);

      return {
        main: pages.main,
        assistant: pages.assistant,
        host,
        problems,
        invoke<T>(window: WindowLabel, cmd: string, args: Record<string, unknown> = {}) {
          const id = nextOwn++;
          return new Promise<T>((resolve, reject) => {
            own.set(id, (m) => (m.ok === true ? resolve(m.value as T) : reject(new Error(String(m.error)))));
            host.send({ window, t: "invoke", id, cmd, args });
          });
        },
      };
    });
    for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
  },
  ai: async ({}, use) => {
    const ai = await fakeAi();
    await use(ai);
    await ai.close();
  },
});
