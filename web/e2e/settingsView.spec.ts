import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { expect, test, type Answers } from "./harness";
import { openSettings } from "./views";

// Two journeys here save and remove the OpenAI key of the one keyring of the test
// environment: they run one after the other.
test.describe.configure({ mode: "serial" });

test("theme, answer style and shortcut are saved and still there after a restart", async ({ tolvik, scratchDir }) => {
  test.setTimeout(60_000);
  const dataHome = scratchDir("e2e-settings");
  const first = await tolvik({ dataHome });
  const { main } = first;
  await openSettings(main, "General");
  await main.getByLabel("Theme", { exact: true }).selectOption("dark");
  await expect(main.locator("html")).toHaveAttribute("data-theme", "dark");
  const shortcut = main.getByLabel("Global shortcut to show or hide the floating assistant");
  await shortcut.fill("CmdOrCtrl+Shift+J");
  await shortcut.blur();
  await main.locator(".settings-nav").getByRole("button", { name: "AI provider" }).click();
  await main.getByLabel("Default response style").selectOption("steps");
  await expect
    .poll(async () => first.invoke("main", "settings_get"))
    .toMatchObject({ theme: "dark", response_style: "steps", shortcut: "CmdOrCtrl+Shift+J" });
  expect(first.problems.main).toEqual([]);
  await first.host.close();

  const file = JSON.parse(readFileSync(join(dataHome, "com.tolvik.app", "settings.json"), "utf8")) as Record<string, unknown>;
  expect(file).toMatchObject({ theme: "dark", response_style: "steps", shortcut: "CmdOrCtrl+Shift+J" });

  const second = await tolvik({ dataHome });
  await expect(second.main.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(second.main.locator(".theme-row").getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
  await openSettings(second.main, "General");
  await expect(second.main.getByLabel("Global shortcut to show or hide the floating assistant")).toHaveValue("CmdOrCtrl+Shift+J");
  await second.main.locator(".settings-nav").getByRole("button", { name: "AI provider" }).click();
  await expect(second.main.getByLabel("Default response style")).toHaveValue("steps");
});

/** A stand-in OpenAI-compatible service: every request gets a streamed one-word answer. */
async function fakeOpenAi(): Promise<{ origin: string; requests: unknown[]; server: Server }> {
  const requests: unknown[] = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d: Buffer) => (body += d.toString()));
    req.on("end", () => {
      requests.push({ url: req.url, auth: req.headers.authorization, body: JSON.parse(body || "null") });
      res.writeHead(200, { "content-type": "text/event-stream" });
      const send = (data: object) => res.write(`data: ${JSON.stringify(data)}\n\n`);
      send({ model: "gpt-test-1", choices: [{ index: 0, delta: { content: "ready" } }] });
      send({ model: "gpt-test-1", choices: [{ index: 0, delta: {}, finish_reason: "stop" }] });
      send({ model: "gpt-test-1", choices: [], usage: { prompt_tokens: 12, completion_tokens: 1 } });
      res.end("data: [DONE]\n\n");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, requests, server };
}

// The OpenAI key: the journeys share one keyring, and others use the Anthropic key.
test("an API key is saved to the keyring, tested against the service and removed", async ({ tolvik }) => {
  test.setTimeout(60_000);
  const ai = await fakeOpenAi();
  try {
    const t = await tolvik();
    const { main } = t;
    await t.invoke("main", "key_delete", { provider: "openai" });
    // The service's address and model, saved as a page saves them; the provider is chosen below.
    const start = await t.invoke<Record<string, unknown>>("main", "settings_get");
    const saved = await t.invoke("main", "settings_set", {
      settings: { ...start, openai_base_url: `${ai.origin}/v1`, openai_fast_model: "gpt-test" },
    });
    t.host.send({ window: "main", t: "emit", event: "settings:changed", payload: saved });
    await openSettings(main, "AI provider");
    await main.getByLabel("Provider", { exact: true }).selectOption("openai");
    await expect(main.getByText("Your own OpenAI API key.", { exact: false })).toBeVisible();
    await expect(main.getByLabel("API base URL")).toHaveValue(`${ai.origin}/v1`);
    await expect.poll(() => t.invoke("main", "settings_get")).toMatchObject({ provider: "openai" });

    await expect(main.getByText("No key")).toBeVisible();
    await main.getByLabel("API key").fill("sk-e2e-secret-7c1d");
    await main.getByRole("button", { name: "Save", exact: true }).click();
    await expect(main.getByText("Saved to your Linux keyring.")).toBeVisible();
    await expect(main.getByText("Key saved, ending 7c1d")).toBeVisible();
    expect(await t.invoke("main", "key_status", { provider: "openai" })).toBe(true);

    await main.getByRole("button", { name: "Test connection" }).click();
    await expect(main.getByText("Connected. gpt-test-1 replied.")).toBeVisible();
    expect(ai.requests).toHaveLength(1);
    expect(ai.requests[0]).toMatchObject({
      url: "/v1/chat/completions",
      auth: "Bearer sk-e2e-secret-7c1d",
      body: { model: "gpt-test", messages: [{ role: "user", content: "Reply with the single word: ready" }] },
    });
    // The test is counted: the usage table shows it, and the side card after the next change of view.
    await main.locator(".settings-nav").getByRole("button", { name: "Data and usage" }).click();
    await expect(main.locator("table.usage tbody tr")).toHaveText([/^gpt-test-11121$/]);
    await main.locator(".sidebar").getByRole("button", { name: "Sessions", exact: true }).click();
    await expect(main.locator(".side-card-usage")).toHaveText("1 request in the last 30 days");

    await openSettings(main, "AI provider");
    await main.getByRole("button", { name: "Remove key" }).click();
    await expect(main.getByText("Key removed from keyring.")).toBeVisible();
    await expect(main.getByText("No key")).toBeVisible();
    expect(await t.invoke("main", "key_status", { provider: "openai" })).toBe(false);
    expect(t.problems).toEqual({ main: [], assistant: [] });
  } finally {
    ai.server.close();
  }
});

test("Delete all data empties every list and both pages rebuild their profile text", async ({ tolvik }) => {
  // Every profile read after the wipe, per window: both pages must read again, and find nothing.
  const reads: string[] = [];
  let wiped = false;
  const answers: Answers = (window, cmd, args) => {
    if (wiped && cmd === "doc_get" && args.collection === "resume") reads.push(window);
    return undefined;
  };
  const t = await tolvik({ answers });
  const { main } = t;
  const put = (collection: string, id: string, data: object) => t.invoke("main", "doc_put", { collection, id, data });
  await put("meetings", "m1", { title: "Standup", started_at: 1, ended_at: 2 });
  await put("interviews", "i1", { category: "Coding", role: "Backend", turns: [], started_at: 1, ended_at: 2 });
  await put("resume", "main", { text: "Ten years of C++" });
  await put("documents", "d1", { title: "Brief", text: "Secret plans" });
  await put("notes", "n1", { title: "Note", text: "x" });
  await put("conversations", "c1", { title: "Chat", messages: [] });

  await openSettings(main, "Data and usage");
  wiped = true; // the test host answers the confirmation with Yes
  await main.getByRole("button", { name: "Delete all data" }).click();
  await expect.poll(() => [...new Set(reads)].sort()).toEqual(["assistant", "main"]);
  for (const collection of ["meetings", "interviews", "resume", "documents", "notes", "conversations"]) {
    expect(await t.invoke("main", "doc_list", { collection })).toEqual([]);
  }
  await main.locator(".sidebar").getByRole("button", { name: "Sessions", exact: true }).click();
  await expect(main.getByText("No sessions yet")).toBeVisible();
  expect(t.problems).toEqual({ main: [], assistant: [] });
});

test("a key is saved and removed for the provider the view shows, even when that choice was not saved", async ({ tolvik }) => {
  // Every save fails, as when the core refuses the record: the saved provider stays Anthropic.
  const keyCalls: string[] = [];
  const t = await tolvik({
    answers: (_w, cmd, args) => {
      if (cmd === "settings_set") return { error: "Settings could not be written" };
      if (cmd === "key_set" || cmd === "key_delete") keyCalls.push(`${cmd} ${String(args.provider)}`);
      return undefined;
    },
  });
  const { main } = t;
  await openSettings(main, "AI provider");
  await main.getByLabel("Provider", { exact: true }).selectOption("openai");
  await expect(main.getByRole("alert")).toHaveText("Settings could not be written");
  await expect(main.getByText("Your own OpenAI API key.", { exact: false })).toBeVisible();

  await main.getByLabel("API key").fill("sk-journey-4321");
  await main.getByRole("button", { name: "Save", exact: true }).click();
  await expect(main.getByText("Key saved, ending 4321")).toBeVisible();
  await main.getByRole("button", { name: "Remove key" }).click();
  await expect(main.getByText("No key", { exact: true })).toBeVisible();
  expect(keyCalls).toEqual(["key_set openai", "key_delete openai"]);
});

test("a click-through shortcut that differs only by surrounding blanks is saved trimmed", async ({ tolvik }) => {
  const saved: Array<Record<string, unknown>> = [];
  const t = await tolvik({
    answers: (_w, cmd, args) => {
      if (cmd === "settings_set") saved.push(args.settings as Record<string, unknown>);
      return undefined;
    },
  });
  const { main } = t;
  const shortcut = String((await t.invoke<Record<string, unknown>>("main", "settings_get")).click_through_shortcut);
  await openSettings(main, "Desktop");
  const field = main.getByLabel("Click-through shortcut");
  await expect(field).toHaveValue(shortcut);

  // Left unchanged: nothing is saved.
  await field.focus();
  await field.blur();
  await field.fill(`  ${shortcut}  `);
  await field.blur();
  await expect.poll(() => saved.length).toBe(1);
  expect(saved[0]).toMatchObject({ click_through_shortcut: shortcut });
  await expect(field).toHaveValue(shortcut);
  expect(t.problems.main).toEqual([]);
});
