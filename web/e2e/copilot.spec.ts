// The meeting copilot and the floating assistant side by side on the real core. The capture
// itself is answered by the test (the headless host records no audio): its state reaches both
// windows as the core's "capture:state" event, and the recognised lines come from the host's
// `test_inject_segment`.
import type { Page } from "@playwright/test";
import { expect, test, type Tolvik } from "./harness";
import { SHOT, connectAi, images, texts, type FakeAi } from "./fakeAi";

const IDLE = { active: false, session_id: "", mic: false, system: false, started_at: 0 };

const deliver = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __tolvik: { receive(m: unknown): void } }).__tolvik.receive({ t: "event", event: e, payload: p }), [event, payload] as const);

async function captureState(t: Tolvik, status: unknown) {
  await deliver(t.main, "capture:state", status);
  await deliver(t.assistant, "capture:state", status);
}

async function start(tolvik: (o?: object) => Promise<Tolvik>, ai: FakeAi, autoAnswer = false) {
  let session = "";
  const calls: string[] = [];
  const t = await tolvik({
    answers: (w: string, cmd: string, args: Record<string, unknown>) => {
      calls.push(`${w}:${cmd}`);
      if (cmd === "capture_start") {
        session = (args.options as { session_id: string }).session_id;
        return { value: { active: true, session_id: session, mic: true, system: true, started_at: Date.now() } };
      }
      if (cmd === "capture_stop") return { value: IDLE };
      if (cmd === "screenshot_capture") return { value: SHOT };
      if (cmd === "model_list") return { value: [{ name: "base.en", size_mb: 1, installed: true }] };
      return undefined;
    },
  });
  await connectAi(t, ai);
  if (autoAnswer) {
    await t.assistant.bringToFront();
    await t.assistant.getByRole("button", { name: "Auto" }).click();
    await expect(t.main.getByRole("switch", { name: "Auto answer" })).toHaveCount(0);
    await expect.poll(async () => (await t.invoke<{ auto_answer: boolean }>("main", "settings_get")).auto_answer).toBe(true);
    await expect(t.assistant.locator(".auto .dot.on")).toHaveCount(1);
  }
  return { t, session: () => session, calls };
}

async function startMeeting(t: Tolvik, session: () => string, title = "Planning") {
  const main = t.main;
  await main.bringToFront();
  await main.locator(".sidebar").getByRole("button", { name: "Meeting Copilot", exact: true }).click();
  await main.getByPlaceholder("Weekly sync").fill(title);
  const startButton = main.getByRole("button", { name: "Start capture" });
  await expect(startButton).toBeDisabled();
  await main.getByText("I have informed the participants", { exact: false }).click();
  await expect(startButton).toBeEnabled();
  await startButton.click();
  await expect.poll(session).not.toBe("");
  await captureState(t, { active: true, session_id: session(), mic: true, system: true, started_at: Date.now() });
  await expect(main.getByText("Meeting in progress")).toBeVisible();
}

let at = 0;
const say = (t: Tolvik, session: string, speaker: string, text: string) =>
  t.invoke("main", "test_inject_segment", { session_id: session, speaker, text, start_ms: (at += 2000), end_ms: at + 1500, persist: true });

test("a meeting: consent, lines in order, a bookmark, stop and save, then the saved meeting", async ({ tolvik, ai }) => {
  const { t, session } = await start(tolvik, ai);
  await startMeeting(t, session);
  const id = session();
  await say(t, id, "You", "Let us begin with the budget");
  await say(t, id, "Others", "The numbers look fine");
  const rows = t.main.locator(".seg-row");
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0)).toContainText("Let us begin with the budget");
  await expect(rows.nth(1)).toContainText("The numbers look fine");
  await rows.nth(1).getByRole("button", { name: "Bookmark this moment" }).click();
  await expect(rows.nth(1)).toHaveClass(/marked/);
  // Transcript and chat side by side, sharing the width; each heading on one line.
  const panes = await t.main.locator(".copilot-panes > .pane").evaluateAll((els) =>
    els.map((e) => {
      const r = e.getBoundingClientRect();
      const h = e.querySelector("h2")!.getBoundingClientRect().height;
      return { top: Math.round(r.top), width: Math.round(r.width), oneLine: h < 1.9 * parseFloat(getComputedStyle(e.querySelector("h2")!).lineHeight) };
    }),
  );
  expect(panes).toHaveLength(2);
  expect(panes[1]!.top).toBe(panes[0]!.top);
  expect(Math.abs(panes[0]!.width - panes[1]!.width)).toBeLessThanOrEqual(2);
  expect(panes.map((p) => p.oneLine)).toEqual([true, true]);
  await t.main.screenshot({ path: `${process.env.TOLVIK_BUILD_DIR ?? "."}/screenshots/journeys/copilot-live.png` });
  const stored = await t.invoke<Array<{ bookmarked: boolean }>>("main", "seg_list", { sessionId: id });
  expect(stored.map((s) => s.bookmarked)).toEqual([false, true]);

  await t.main.getByRole("button", { name: "Stop and save" }).click();
  await captureState(t, IDLE);
  await expect(t.main.getByText("Meeting saved.", { exact: false })).toBeVisible();
  const record = await t.invoke<{ data: { title: string; ended_at?: number } }>("main", "doc_get", { collection: "meetings", id });
  expect(record.data.title).toBe("Planning");
  expect(typeof record.data.ended_at).toBe("number");
  await t.main.getByRole("button", { name: "Open meeting" }).click();
  await expect(t.main.locator(".sidebar [aria-current=page]")).toContainText("Meeting History");
  await expect(t.main.getByText("2 transcript lines", { exact: false })).toBeVisible();
  expect(t.problems.main).toEqual([]);
});

test("auto-answer with the assistant hidden: the copilot answers a question once and ignores a statement", async ({ tolvik, ai }) => {
  const { t, session } = await start(tolvik, ai, true);
  ai.queue({ kind: "stream", pieces: ["Answer."] }, { kind: "stream", pieces: ["Unexpected."] });
  await startMeeting(t, session);
  const id = session();
  await say(t, id, "Others", "We ship on Friday");
  await say(t, id, "Others", "What is the budget for the launch?");
  await expect.poll(() => ai.received.length).toBe(1);
  await t.main.waitForTimeout(1000);
  expect(ai.received).toHaveLength(1);
  expect(texts(ai.received[0]!).join(" ")).toContain("What is the budget for the launch?");
  await expect(t.main.locator(".msg.assistant")).toContainText("Answer.");
  await expect(t.assistant.locator(".msg.assistant")).toHaveCount(0);
});

test("auto-answer across both windows: two questions close together are each answered once", async ({ tolvik, ai }) => {
  const { t, session } = await start(tolvik, ai, true);
  let open!: () => void;
  ai.queue(
    { kind: "stream", pieces: ["First answer."], gate: new Promise<void>((r) => (open = r)) },
    { kind: "stream", pieces: ["Second answer."] },
    { kind: "stream", pieces: ["Unexpected."] },
  );
  await t.invoke("main", "toggle_assistant");
  await startMeeting(t, session);
  const id = session();
  await say(t, id, "Others", "What is the budget for the launch?");
  await expect.poll(() => ai.received.length).toBe(1);
  await say(t, id, "Others", "Who owns the rollout plan?");
  await expect.poll(() => ai.received.length).toBe(2);
  open();
  await expect(t.assistant.locator(".msg.assistant")).toContainText("First answer.");
  await expect(t.main.locator(".msg.assistant")).toContainText("Second answer.");
  await t.main.waitForTimeout(1000);
  expect(ai.received).toHaveLength(2);
  const asked = ai.received.map((r) => texts(r).join(" "));
  expect(asked[0]).toContain("What is the budget for the launch?");
  expect(asked[1]).toContain("Who owns the rollout plan?");
});

test("a visible floating assistant answers a heard question while the copilot does not", async ({ tolvik, ai }) => {
  const { t, session } = await start(tolvik, ai, true);
  ai.queue({ kind: "stream", pieces: ["From the assistant."] });
  await t.invoke("main", "toggle_assistant");
  await startMeeting(t, session);
  await say(t, session(), "Others", "Can you share the timeline?");
  await expect(t.assistant.locator(".msg.assistant")).toContainText("From the assistant.");
  await t.main.waitForTimeout(800);
  expect(ai.received).toHaveLength(1);
  await expect(t.main.locator(".msg.assistant")).toHaveCount(0);
});

test("a three-part long shot sends three images; the conversation is listed and continued", async ({ tolvik, ai }) => {
  const { t } = await start(tolvik, ai);
  ai.queue({ kind: "stream", pieces: ["Three pages seen."] }, { kind: "stream", pieces: ["Continued."] });
  const a = t.assistant;
  await a.bringToFront();
  await a.getByRole("button", { name: /^Long shot/ }).click();
  await expect(a.getByText("Long screenshot: 1 part.", { exact: false })).toBeVisible();
  await a.getByRole("button", { name: "Add part" }).click();
  await expect(a.getByText("Long screenshot: 2 parts.", { exact: false })).toBeVisible();
  await a.locator("main").press("Control+Shift+L");
  await expect(a.getByText("Long screenshot: 3 parts.", { exact: false })).toBeVisible();
  await a.getByRole("button", { name: "Send 3" }).click();
  await expect(a.locator(".msg.assistant")).toContainText("Three pages seen.");
  expect(images(ai.received[0]!)).toHaveLength(3);

  const main = t.main;
  await main.bringToFront();
  await main.locator(".sidebar").getByRole("button", { name: "AI Conversations", exact: true }).click();
  const row = main.locator("button.item", { hasText: "Floating assistant" });
  await expect(row).toBeVisible();
  await row.click();
  await expect(main.locator(".msg.assistant")).toContainText("Three pages seen.");
  const box = main.locator(".composer textarea");
  await box.fill("And the fourth?");
  await box.press("Enter");
  await expect(main.locator(".msg.assistant").last()).toContainText("Continued.");
  await expect
    .poll(async () => (await t.invoke<{ data: { messages: unknown[] } }>("main", "doc_get", { collection: "conversations", id: "floating-assistant" })).data.messages.length)
    .toBe(4);
});

test("an opacity burst saves the settings once", async ({ tolvik, ai }) => {
  const { t, calls } = await start(tolvik, ai);
  const a = t.assistant;
  await a.bringToFront();
  await a.getByRole("button", { name: "Aa" }).click();
  const saves = () => calls.filter((c) => c === "assistant:settings_set").length;
  const slider = a.getByLabel("Background opacity");
  await slider.focus();
  for (let i = 0; i < 10; i++) await slider.press("ArrowLeft");
  await expect(a.getByText("50%")).toBeVisible();
  await expect.poll(async () => (await t.invoke<{ assistant_opacity: number }>("main", "settings_get")).assistant_opacity).toBe(50);
  await a.waitForTimeout(500);
  expect(saves()).toBe(1);
  // Every window applies the saved value.
  await expect.poll(() => t.main.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--fa").trim())).toBe("0.5");
});
