// Documents on the real core: uploads through the file dialog, About me in the profile.
import { join } from "node:path";
import { connectAi } from "./fakeAi";
import { docxFile, pdfFile } from "./fixtures";
import { expect, test } from "./harness";
import { openView } from "./views";

test("uploaded PDF and DOCX files become documents; one marked About me goes with the next question", async ({ tolvik, ai, scratchDir }) => {
  const dir = scratchDir("docs");
  const pdf = join(dir, "report.final.pdf");
  const docx = join(dir, "brief.docx");
  // The core wants at least 40 characters of text from a file.
  pdfFile(pdf, "Revenue grew nine percent in the third quarter of the year.");
  docxFile(docx, ["Ada Lovelace, staff engineer.", "Led the billing rewrite."]);

  const t = await tolvik();
  await connectAi(t, ai);
  await openView(t, "documents+chat");
  const m = t.main;
  await expect(m.getByText("No documents yet. Upload a PDF, DOCX or text file.")).toBeVisible();

  await t.invoke("main", "test_dialog_open", { paths: [pdf, docx, ""] });
  await m.getByRole("button", { name: "Upload file" }).click();
  await expect(m.getByLabel("Document title")).toHaveValue("report.final");
  await expect(m.getByPlaceholder("Paste or type the document text.")).toHaveValue(/Revenue grew nine percent in the third quarter of the year\./);
  await expect(m.locator(".item.on")).toContainText("Uploaded, ");

  await m.getByRole("button", { name: "Upload file" }).click();
  await expect(m.getByLabel("Document title")).toHaveValue("brief");
  const text = m.getByPlaceholder("Paste or type the document text.");
  await expect(text).toHaveValue(/Ada Lovelace, staff engineer\.\s+Led the billing rewrite\./);
  await expect(m.locator(".documents .item")).toHaveCount(2);
  // A cancelled dialog changes nothing.
  await m.getByRole("button", { name: "Upload file" }).click();
  await expect(m.getByRole("button", { name: "Upload file" })).toBeEnabled();
  await expect(m.locator(".documents .item")).toHaveCount(2);

  await m.getByRole("switch", { name: "About me: use this when I'm asked about myself" }).check();
  await expect(m.locator(".item.on")).toContainText("About me, Uploaded, ");

  ai.queue({ kind: "stream", pieces: ["I am a staff engineer."] });
  const box = m.getByPlaceholder("Ask anything");
  await box.fill("Tell me about yourself");
  await box.press("Enter");
  await expect(m.locator(".msg.assistant").last()).toContainText("I am a staff engineer.");
  const system = ai.received[0]!.body.system ?? "";
  expect(system).toContain('<document title="brief">\nAda Lovelace, staff engineer.');
  expect(system).not.toContain("Revenue grew");
  expect(t.problems.main).toEqual([]);
});
