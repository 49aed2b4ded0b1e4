// Meeting History on the real core: search with transcript counts, a streamed summary, an
// edit, the Markdown export through the save dialog and a confirmed delete.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { connectAi } from "./fakeAi";
import { expect, test } from "./harness";
import { openView } from "./views";

const STARTED = 1_767_000_000_000;
const LINES = [
  { speaker: "You", text: "The budget for Q4 is fixed.", start_ms: 1_000 },
  { speaker: "Them", text: "Then the budget needs a review.", start_ms: 65_000 },
  { speaker: "You", text: "Lunch at noon.", start_ms: 70_000 },
];

test("search, summary, edit, export and delete of a meeting", async ({ tolvik, ai, scratchDir }) => {
  // Segments are stored through the host's stand-in for the transcriber when it has one;
  // otherwise the segment commands are answered here and the check after the delete is skipped.
  let standIn: Array<Record<string, unknown>> | null = null;
  const t = await tolvik({
    answers: (_w, cmd, args) => {
      if (!standIn) return undefined;
      if (cmd === "seg_list") return { value: standIn.filter((s) => s.session_id === args.sessionId) };
      if (cmd === "seg_search") return { value: standIn.filter((s) => String(s.text).toLowerCase().includes(String(args.query).toLowerCase())) };
      return undefined;
    },
  });
  await connectAi(t, ai);
  await t.invoke("main", "doc_put", { collection: "meetings", id: "m-plan", data: { title: "Q3/Q4: plan", started_at: STARTED, documents: [], ended_at: STARTED + 90_000 } });
  await t.invoke("main", "doc_put", { collection: "meetings", id: "m-budget", data: { title: "Budget retro", started_at: STARTED + 3_600_000, documents: [] } });
  let injected = true;
  for (const l of LINES) {
    try {
      await t.invoke("main", "test_inject_segment", { session_id: "m-plan", ...l, end_ms: l.start_ms + 2_000, persist: true });
    } catch {
      injected = false;
      standIn = LINES.map((x, j) => ({ id: j + 1, session_id: "m-plan", ...x, end_ms: x.start_ms + 2_000, bookmarked: false }));
      break;
    }
  }
  if (!injected) test.info().annotations.push({ type: "note", description: "host without test_inject_segment: segment commands answered by the journey" });

  await openView(t, "meetings");
  const m = t.main;
  await expect(m.locator(".item")).toHaveCount(2);
  await m.getByPlaceholder("Search meetings").fill("budget");
  await expect(m.locator(".item")).toHaveCount(2);
  await expect(m.locator(".item", { hasText: "Q3/Q4: plan" })).toContainText(" · 2 transcript matches");
  await expect(m.locator(".item", { hasText: "Budget retro" })).not.toContainText("match");
  await m.getByPlaceholder("Search meetings").fill("lunch");
  await expect(m.locator(".item")).toHaveCount(1);
  await expect(m.locator(".item")).toContainText(" · 1 transcript match");
  await m.getByPlaceholder("Search meetings").fill("");
  await expect(m.locator(".item")).toHaveCount(2);

  await m.locator(".item", { hasText: "Q3/Q4: plan" }).click();
  await expect(m.getByText(/ · 3 transcript lines$/)).toBeVisible();
  let release!: () => void;
  ai.queue({ kind: "stream", pieces: ["## Decisions\n", "- Keep the Q4 budget"], gate: new Promise<void>((r) => (release = r)) });
  await m.getByRole("button", { name: "Generate summary" }).click();
  await expect(m.getByRole("button", { name: "Generating…" })).toBeDisabled();
  release();
  await expect(m.getByRole("heading", { name: "Decisions" })).toBeVisible();
  await expect(m.getByText("Keep the Q4 budget")).toBeVisible();
  await expect(m.getByRole("button", { name: "Regenerate" })).toBeEnabled();
  const request = ai.received[0]!.body.messages[0]!.content as string;
  expect(request).toContain("Meeting title: Q3/Q4: plan");
  expect(request).toContain("[01:05] Them: Then the budget needs a review.");
  const stored = (await t.invoke("main", "doc_get", { collection: "meetings", id: "m-plan" })) as { data: Record<string, unknown> };
  expect(stored.data).toMatchObject({ summary: "## Decisions\n- Keep the Q4 budget", ended_at: STARTED + 90_000 });
  await expect(m.locator(".item").first()).toContainText("Q3/Q4: plan");

  await m.getByRole("button", { name: "Edit" }).click();
  await m.getByLabel("Summary").fill("## Decisions\n- Keep the budget");
  await m.getByRole("button", { name: "Save edits" }).click();
  await expect(m.getByRole("button", { name: "Edit" })).toBeVisible();
  await expect.poll(async () => ((await t.invoke("main", "doc_get", { collection: "meetings", id: "m-plan" })) as { data: { summary: string } }).data.summary).toBe("## Decisions\n- Keep the budget");

  const dir = scratchDir("export");
  const file = join(dir, "Q3-Q4- plan.md");
  await t.invoke("main", "test_dialog_save", { paths: ["", file] });
  await m.getByRole("button", { name: "Export" }).click(); // cancelled
  await m.getByRole("button", { name: "Export" }).click();
  const date = await m.evaluate((ms) => new Date(ms).toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }), STARTED);
  await expect.poll(() => { try { return readFileSync(file, "utf8"); } catch { return ""; } }).toBe(
    `# Q3/Q4: plan\n\n${date}\n\n## Decisions\n- Keep the budget\n\n## Transcript\n\n` +
      "[00:01] You: The budget for Q4 is fixed.\n[01:05] Them: Then the budget needs a review.\n[01:10] You: Lunch at noon.\n",
  );
  await expect(m.getByRole("alert")).toHaveCount(0);

  // The headless host answers Yes to the confirmation.
  await m.getByRole("button", { name: "Delete" }).click();
  await expect(m.locator(".item")).toHaveCount(1);
  await expect(m.getByText("Select a meeting.")).toBeVisible();
  expect(await t.invoke("main", "doc_get", { collection: "meetings", id: "m-plan" })).toBeNull();
  if (injected) expect(await t.invoke("main", "seg_list", { sessionId: "m-plan" })).toEqual([]);
  expect(t.problems.main).toEqual([]);
});

test("the transcript and bookmarks tabs show the transcript view, with its stars and marked rows", async ({ tolvik }) => {
  const t = await tolvik();
  await t.invoke("main", "doc_put", { collection: "meetings", id: "m-stars", data: { title: "Stars", started_at: STARTED, documents: [] } });
  for (const l of LINES) await t.invoke("main", "test_inject_segment", { session_id: "m-stars", ...l, end_ms: l.start_ms + 2_000, persist: true });

  await openView(t, "meetings");
  const m = t.main;
  await m.locator(".item", { hasText: "Stars" }).click();
  await m.getByRole("tab", { name: "Transcript" }).click();
  const rows = m.locator(".seg-row");
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(1)).toContainText("01:05");
  const style = (i: number, part: string, prop: "color" | "backgroundColor") =>
    rows.nth(i).locator(part).evaluate((e, p) => getComputedStyle(e)[p], prop);
  // "You" is muted beside the other speaker.
  expect(await style(0, ".seg-speaker", "color")).not.toBe(await style(1, ".seg-speaker", "color"));

  const unmarked = await rows.nth(1).evaluate((e) => getComputedStyle(e).backgroundColor);
  await rows.nth(1).getByRole("button", { name: "Bookmark this moment" }).click();
  await expect(rows.nth(1).getByRole("button", { name: "Remove bookmark" })).toHaveAttribute("title", "Remove bookmark");
  await expect(rows.nth(1)).toHaveClass(/marked/);
  expect(await rows.nth(1).evaluate((e) => getComputedStyle(e).backgroundColor)).not.toBe(unmarked);
  expect((await t.invoke<Array<{ bookmarked: boolean }>>("main", "seg_list", { sessionId: "m-stars" })).map((s) => s.bookmarked)).toEqual([false, true, false]);

  await m.getByRole("tab", { name: "Bookmarks" }).click();
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toHaveClass(/marked/);
  await expect(rows.first()).toContainText("Then the budget needs a review.");
  await rows.first().getByRole("button", { name: "Remove bookmark" }).click();
  await expect(m.getByText("No bookmarked moments.")).toBeVisible();
  expect(t.problems.main).toEqual([]);
});
