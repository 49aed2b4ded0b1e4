// The chat on the real core, with a loopback stand-in for the AI service.
import { expect, test, type StartOptions, type Tolvik } from "./harness";
import { SHOT, connectAi, images, texts, type FakeAi } from "./fakeAi";
import { openView, switchView } from "./views";

const ID = "journey-chat";

async function start(tolvik: (options?: StartOptions) => Promise<Tolvik>, ai: FakeAi) {
  const t = await tolvik({
    answers: (_w, cmd) => (cmd === "screenshot_capture" ? { value: SHOT } : undefined),
  });
  await connectAi(t, ai);
  await openView(t, "chat");
  return t;
}

const stored = (t: Tolvik) =>
  t.invoke<{ data: { title: string; messages: Array<{ role: string; content: string }> } } | null>("main", "doc_get", {
    collection: "conversations",
    id: ID,
  });

async function ask(t: Tolvik, text: string) {
  const box = t.main.getByPlaceholder("Ask anything");
  await box.fill(text);
  await box.press("Enter");
}

test("a question shows Thinking…, then the streamed answer, and the conversation is stored", async ({ tolvik, ai }) => {
  const t = await start(tolvik, ai);
  let open!: () => void;
  ai.queue({ kind: "stream", pieces: ["The **plan** ", "is to ship on Friday."], gate: new Promise<void>((r) => (open = r)), model: "claude-journey" });
  await ask(t, "What is the plan?");
  await expect(t.main.getByText("Thinking…")).toBeVisible();
  await expect(t.main.getByRole("button", { name: "Cancel" })).toBeVisible();
  open();
  await expect(t.main.locator(".msg.assistant").last()).toContainText("The plan is to ship on Friday.");
  await expect(t.main.locator(".msg.assistant strong")).toHaveText("plan");
  await expect(t.main.locator(".msg.assistant .tag.ai")).toHaveAttribute("title", "claude-journey");
  await expect(t.main.getByText("Thinking…")).toHaveCount(0);
  expect(texts(ai.received[0]!)).toEqual(["What is the plan?"]);
  expect(ai.received[0]!.body.system).toContain("You are Tolvik");
  await expect.poll(async () => (await stored(t))?.data).toEqual({
    title: "What is the plan?",
    messages: [
      { role: "user", content: "What is the plan?" },
      { role: "assistant", content: "The **plan** is to ship on Friday.", model: "claude-journey" },
    ],
  });
  expect(t.problems.main).toEqual([]);
});

test("a rejected key shows the core's words and a resend carries both questions; Cancel shows no error", async ({ tolvik, ai }) => {
  const t = await start(tolvik, ai);
  ai.queue({ kind: "status", status: 401, body: { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } } });
  await ask(t, "First question");
  await expect(t.main.getByRole("alert")).toHaveText("The API key was rejected. Check it in Settings.");
  await expect.poll(async () => (await stored(t))?.data.messages).toEqual([{ role: "user", content: "First question" }]);

  ai.queue({ kind: "hang", pieces: ["Partly"] });
  await ask(t, "Second question");
  await expect(t.main.getByRole("alert")).toHaveCount(0);
  await expect(t.main.locator(".streaming")).toContainText("Partly");
  expect(texts(ai.received[1]!)).toEqual(["First question", "Second question"]);
  await t.main.getByRole("button", { name: "Cancel" }).click();
  await expect(t.main.getByRole("button", { name: "Ask" })).toBeVisible();
  await expect(t.main.getByRole("alert")).toHaveCount(0);
  await expect.poll(async () => (await stored(t))?.data.messages.map((m) => m.content)).toEqual(["First question", "Second question"]);
});

test("Clear removes the stored conversation, and the request it cancelled does not bring it back", async ({ tolvik, ai }) => {
  const t = await start(tolvik, ai);
  ai.queue({ kind: "stream", pieces: ["Answer one."] });
  await ask(t, "Question one");
  await expect(t.main.locator(".msg.assistant")).toContainText("Answer one.");
  await expect.poll(async () => (await stored(t))?.data.messages.length).toBe(2);

  ai.queue({ kind: "hang", pieces: ["Half an ans"] });
  await ask(t, "Question two");
  await expect(t.main.locator(".streaming")).toContainText("Half an ans");
  await t.main.getByRole("button", { name: "Clear" }).click();
  await expect(t.main.getByText("Ask a question.")).toBeVisible();
  await expect(t.main.locator(".msg")).toHaveCount(0);
  await expect.poll(() => stored(t)).toBeNull();
  // The cancelled request has ended by now; nothing was written after the deletion.
  await t.main.waitForTimeout(500);
  expect(await stored(t)).toBeNull();
  await expect(t.main.locator(".msg")).toHaveCount(0);
  await expect(t.main.getByRole("alert")).toHaveCount(0);
});

test("an answer saved to notes shows in the workspace", async ({ tolvik, ai }) => {
  const t = await start(tolvik, ai);
  ai.queue({ kind: "stream", pieces: ["Use a queue."] });
  await ask(t, "How do we absorb the spikes?");
  await t.main.getByRole("button", { name: "Save", exact: true }).click();
  await expect(t.main.getByRole("button", { name: "Saved to notes" })).toBeDisabled();
  await switchView(t, "workspace");
  const row = t.main.locator(".item", { hasText: "How do we absorb the spikes?" });
  await expect(row).toContainText("Saved AI response · ");
  await row.click();
  await expect(t.main.getByPlaceholder("Write your notes here.")).toHaveValue("Use a queue.");
});

test("a screenshot question sends one image and the stored message keeps only its count", async ({ tolvik, ai }) => {
  const t = await start(tolvik, ai);
  ai.queue({ kind: "stream", pieces: ["Line 3 is missing a semicolon."] });
  await t.main.getByRole("button", { name: "Screenshot" }).click();
  await expect(t.main.locator(".msg.user .shots")).toHaveText("Screenshot attached");
  await expect(t.main.locator(".msg.assistant")).toContainText("Line 3 is missing a semicolon.");
  expect(images(ai.received[0]!)).toEqual([SHOT]);
  await expect.poll(async () => (await stored(t))?.data.messages[0]).toMatchObject({ role: "user", shots: 1 });

  ai.queue({ kind: "stream", pieces: ["Yes."] });
  await ask(t, "Is that all?");
  await expect(t.main.locator(".msg.assistant:not(.streaming)").nth(1)).toContainText("Yes.");
  expect(images(ai.received[1]!)).toEqual([]);
});
