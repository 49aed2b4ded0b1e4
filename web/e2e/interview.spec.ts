// The interview coach on the real core with a loopback AI service: questions, scored
// feedback, the stored session in the history, and the résumé.
import { join } from "node:path";
import { connectAi, texts } from "./fakeAi";
import { pdfFile } from "./fixtures";
import { expect, test, type Tolvik } from "./harness";
import { openView } from "./views";

const evaluation = (v: number, tip: string) =>
  JSON.stringify({
    scores: { accuracy: v, depth: v, communication: v, structure: v, confidence: v },
    feedback: `Feedback ${v}.`,
    strengths: ["Specific"],
    improvements: [tip],
    improved_answer: `An **improved** answer ${v}.`,
  });

async function coach(): Promise<Tolvik> {
  const t = await tolvikWithAi();
  await openView(t, "interview");
  // Speech output is not part of these journeys.
  await t.main.getByRole("switch", { name: "Interviewer reads questions aloud" }).uncheck();
  return t;
}

let tolvikWithAi: () => Promise<Tolvik>;
test.beforeEach(async ({ tolvik, ai }) => {
  tolvikWithAi = async () => {
    const t = await tolvik();
    await connectAi(t, ai);
    return t;
  };
});

async function interviews(t: Tolvik) {
  return (await t.invoke("main", "doc_list", { collection: "interviews" })) as Array<{ id: string; data: Record<string, unknown> }>;
}

test("three questions to scored feedback, then the session in the history", async ({ ai }) => {
  const t = await coach();
  const m = t.main;
  await m.getByLabel("Number of questions").selectOption("3");
  await m.getByLabel("Target role (optional)").fill("  Site reliability engineer ");
  ai.queue({ kind: "stream", pieces: ['["How do you page?", ', '"What is an SLO?", "Tell me about an outage.", "Extra"]'] });
  await m.getByRole("button", { name: "Start interview" }).click();
  await expect(m.getByRole("heading", { name: "Question 1 of 3" })).toBeVisible();
  await expect(m.getByText("Technical · Site reliability engineer")).toBeVisible();
  expect(texts(ai.received[0]!)).toEqual(["Write the questions."]);

  for (const [i, v] of [6, 8, 7].entries()) {
    await m.getByPlaceholder("Record your answer, or type it here.").fill(`My answer ${i + 1}`);
    ai.queue({ kind: "stream", pieces: [evaluation(v, `Tip ${i + 1}`)] });
    await m.getByRole("button", { name: "Submit answer" }).click();
    await expect(m.getByText(`Feedback ${v}.`)).toBeVisible();
    await m.getByRole("button", { name: i === 2 ? "Finish" : "Next question" }).click();
  }
  await expect(m.getByRole("heading", { name: "Session complete" })).toBeVisible();
  await expect(m.getByText("Technical · 3 questions answered")).toBeVisible();
  await expect(m.locator(".big-number")).toHaveText("7.0 / 10");

  const [stored] = await interviews(t);
  expect(stored!.data).toMatchObject({ category: "Technical", role: "Site reliability engineer", overall: 7, ended_at: expect.any(Number) });
  expect((stored!.data.turns as unknown[]).length).toBe(3);

  await m.getByRole("button", { name: "Review answers" }).click();
  await expect(m.getByRole("heading", { name: "Interview History" })).toBeVisible();
  await expect(m.locator(".item.on")).toContainText("Technical · Site reliability engineer");
  await expect(m.locator(".item.on")).toContainText("· 7.0 / 10");
  await expect(m.locator(".card.tight")).toHaveCount(3);
  await expect(m.locator(".card.tight").first()).toContainText("1. How do you page?");
  await m.getByRole("button", { name: "Show performance" }).click();
  await expect(m.getByText("70%")).toBeVisible();
  await expect(m.getByText("Average of your last 1 of 1 scored sessions")).toBeVisible();
  expect(t.problems.main).toEqual([]);
});

test("a questions reply without a list returns to set-up with the reason", async ({ ai }) => {
  const t = await coach();
  ai.queue({ kind: "stream", pieces: ["Sorry, I cannot write questions today."] });
  await t.main.getByRole("button", { name: "Start interview" }).click();
  await expect(t.main.getByRole("alert")).toHaveText("The AI reply did not contain structured data. Try again.");
  await expect(t.main.getByRole("button", { name: "Start interview" })).toBeEnabled();
  expect(await interviews(t)).toEqual([]);
});

test("End after one answer stores the session with its end time", async ({ ai }) => {
  const t = await coach();
  const m = t.main;
  ai.queue({ kind: "stream", pieces: ['["Q one", "Q two", "Q three", "Q four", "Q five"]'] });
  await m.getByRole("button", { name: "Start interview" }).click();
  await m.getByPlaceholder("Record your answer, or type it here.").fill("Only answer");
  ai.queue({ kind: "stream", pieces: [evaluation(5, "Tip")] });
  await m.getByRole("button", { name: "Submit answer" }).click();
  await expect(m.getByRole("button", { name: "Next question" })).toBeVisible();
  const before = await interviews(t);
  expect(before[0]!.data).not.toHaveProperty("ended_at");
  await m.getByRole("button", { name: "End session" }).click();
  await expect(m.getByText("Technical · 1 question answered")).toBeVisible();
  await expect.poll(async () => (await interviews(t))[0]!.data.ended_at).toEqual(expect.any(Number));
  expect(((await interviews(t))[0]!.data.turns as unknown[]).length).toBe(1);
});

test("an uploaded résumé is analysed and goes with a personalised request", async ({ ai, scratchDir }) => {
  const dir = scratchDir("resume");
  const pdf = join(dir, "ada-cv.pdf");
  pdfFile(pdf, "Ada Lovelace led the billing platform migration at Example Corp.");
  const t = await coach();
  const m = t.main;
  await expect(m.getByRole("switch", { name: "Personalize questions from my resume" })).toBeDisabled();

  await t.invoke("main", "test_dialog_open", { paths: [pdf] });
  await m.getByRole("button", { name: "Upload PDF or DOCX" }).click();
  await expect(m.getByText("ada-cv.pdf")).toBeVisible();
  await expect(m.getByText(/· \d+ words/)).toBeVisible();
  const personalise = m.getByRole("switch", { name: "Personalize questions from my resume" });
  await expect(personalise).toBeChecked();

  ai.queue({
    kind: "stream",
    pieces: [JSON.stringify({ summary: "Platform engineer.", skills: ["Billing"], projects: [], achievements: ["Migration"], gaps: ["Kubernetes"], questions: [] })],
  });
  await m.getByRole("button", { name: "Analyze" }).click();
  await expect(m.getByText("Platform engineer.")).toBeVisible();
  await expect(m.getByRole("heading", { name: "Gaps to prepare for" })).toBeVisible();
  await expect(m.getByRole("heading", { name: "Projects" })).toHaveCount(0);
  await expect(m.getByRole("button", { name: "Analyze again" })).toBeVisible();
  const resume = (await t.invoke("main", "doc_get", { collection: "resume", id: "main" })) as { data: { analysis?: { gaps: string[] } } };
  expect(resume.data.analysis?.gaps).toEqual(["Kubernetes"]);

  ai.queue({ kind: "stream", pieces: ['["Tell me about the billing migration."]'] });
  await m.getByRole("button", { name: "Start interview" }).click();
  await expect(m.getByText("Tell me about the billing migration.")).toBeVisible();
  const request = ai.received.at(-1)!;
  expect(texts(request)[0]).toContain("Ada Lovelace led the billing platform migration");
  expect(request.body.system).toContain("resume");
  expect(t.problems.main).toEqual([]);
});
