// What the pages tell the user about the desktop they run on, against the real core: the
// replies of the privacy-settings buttons, and the platform's own words in every view.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "./harness";

test("the permission buttons show the core's reply where they are", async ({ tolvik }) => {
  // A PATH without any sound settings tool, so the core answers with its explanation.
  const t = await tolvik({ env: { PATH: mkdtempSync(join(tmpdir(), "tolvik-no-tools-")) } });
  const reply = await t.invoke("main", "open_privacy_settings", { pane: "microphone" }).then(
    () => "",
    (e: Error) => e.message,
  );
  expect(reply).toContain("every app may use the microphone");
  const m = t.main;
  await m.bringToFront();

  await m.locator(".sidebar").getByRole("button", { name: "Settings", exact: true }).click();
  await m.locator(".settings-nav").getByRole("button", { name: "Transcription", exact: true }).click();
  const settingsButtons = m.locator(".settings-body .permission-buttons");
  await settingsButtons.getByRole("button", { name: "Microphone permission" }).click();
  await expect(settingsButtons.getByRole("status")).toHaveText(reply);

  await m.locator(".sidebar").getByRole("button", { name: "Meeting Copilot", exact: true }).click();
  const copilotButtons = m.locator(".permission-buttons");
  await expect(copilotButtons.getByRole("status")).toHaveText("");
  await copilotButtons.getByRole("button", { name: "Microphone settings" }).click();
  await expect(copilotButtons.getByRole("status")).toHaveText(reply);
  expect(t.problems.main).toEqual([]);
});
