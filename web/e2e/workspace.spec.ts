// Personal Workspace on the real core: autosave, search and an AI action saved as a note.
import { connectAi } from "./fakeAi";
import { expect, test } from "./harness";
import { openView, switchView } from "./views";

test("a note saves itself, is found by search, and its summary is saved as a note", async ({ tolvik, ai }) => {
  const t = await tolvik();
  await connectAi(t, ai);
  await openView(t, "workspace");
  const m = t.main;
  await expect(m.getByText("No notes yet.")).toBeVisible();

  await m.getByRole("button", { name: "New note" }).click();
  await m.getByLabel("Note title").fill("Plan");
  await m.getByPlaceholder("Write your notes here.").fill("Cut the budget for Q3.\nHire two engineers.");
  type Note = { data: { title: string; body: string; kind: string } };
  const notes = () => t.invoke<Note[]>("main", "doc_list", { collection: "notes" });
  await expect.poll(async () => (await notes()).map((n) => n.data)).toEqual([
    { title: "Plan", body: "Cut the budget for Q3.\nHire two engineers.", kind: "note" },
  ]);

  // The edits are stored: they are there when the view appears again.
  await switchView(t, "workspace");
  await m.getByPlaceholder("Search notes").fill("BUDGET");
  await expect(m.locator(".item")).toHaveCount(1);
  await m.getByPlaceholder("Search notes").fill("payroll");
  await expect(m.getByText("No matches.")).toBeVisible();
  await m.getByPlaceholder("Search notes").fill("  ");
  await m.locator(".item", { hasText: "Plan" }).click();
  await expect(m.getByPlaceholder("Write your notes here.")).toHaveValue("Cut the budget for Q3.\nHire two engineers.");

  let open!: () => void;
  ai.queue({ kind: "stream", pieces: ["- **Budget** cut\n", "- Two hires"], gate: new Promise<void>((r) => (open = r)) });
  await m.getByRole("button", { name: "Summarize" }).click();
  await expect(m.locator(".ai-output")).toContainText("Thinking…");
  await expect(m.getByRole("button", { name: "Quiz me" })).toBeDisabled();
  open();
  await expect(m.locator(".ai-output strong")).toHaveText("Budget");
  await expect(m.locator(".ai-output")).toContainText("Two hires");
  const sent = ai.received[0]!.body.messages[0]!.content as string;
  expect(sent).toContain('<notes title="Plan">\nCut the budget for Q3.\nHire two engineers.\n</notes>');

  await m.getByRole("button", { name: "Save as note" }).click();
  await expect(m.getByLabel("Note title")).toHaveValue("Plan (AI)");
  await expect(m.locator(".item.on")).toContainText("Saved AI response · ");
  await expect(m.locator(".ai-output")).toHaveCount(0);
  await expect.poll(async () => (await notes()).map((n) => [n.data.title, n.data.kind])).toEqual([
    ["Plan (AI)", "saved"],
    ["Plan", "note"],
  ]);
  expect(t.problems.main).toEqual([]);
});
