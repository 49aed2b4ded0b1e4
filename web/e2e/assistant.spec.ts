// The floating assistant's own keys on the real core: they act as soon as its window has the
// focus, before anything in the page was clicked, and inside its text area as well.
import { expect, test } from "./harness";

test("the page keys work as soon as the assistant window has the focus", async ({ tolvik }) => {
  const t = await tolvik();
  const a = t.assistant;
  await expect(a.locator("main.floating-assistant")).toBeVisible();
  await a.bringToFront();
  await a.keyboard.press("Control+Shift+L");
  // The core takes the part from the test display.
  await expect(a.locator(".long-shot-bar")).toContainText("Long screenshot: 1 part.");

  // In the chat's text area the key takes a part too, and types nothing there.
  const input = a.locator(".assistant-chat textarea");
  await input.focus();
  await a.keyboard.press("Control+Shift+L");
  await expect(a.locator(".long-shot-bar")).toContainText("Long screenshot: 2 parts.");
  await expect(input).toHaveValue("");
  expect(t.problems.assistant).toEqual([]);
});
