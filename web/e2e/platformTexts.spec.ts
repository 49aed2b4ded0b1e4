// What the pages tell the user about the desktop they run on, against the real core: the
// replies of the privacy-settings buttons, and the platform's own words in every view.
import type { Page } from "@playwright/test";
import { expect, test } from "./harness";
import { openSettings, showSection, showView } from "./views";

// Claims that hold on macOS only: its names, its permission panes, its key symbols, and
// windows left out of shares or system indicators, which this desktop does not have.
const MAC_ONLY: RegExp[] = [
  /\bMac\b/,
  /macOS/,
  /Screen Recording|Screen & System Audio/i,
  /System Settings/,
  /Keychain/,
  /\bDock\b/,
  /menu bar/i,
  /[⌘⇧⌥⌃]/,
  /Spotlight|Finder|Activity Monitor|every Space|the Space\b/,
  /left out|leave (?:both |them |Tolvik )?[^.]{0,30}\bout\b/i,
  /(?:microphone|sharing) indicator/i,
];

/** Every text of the page a user can read: the text shown, tooltips, labels and placeholders. */
const readable = (page: Page) =>
  page.evaluate(() => {
    const attrs = [...document.querySelectorAll("[title],[aria-label],[placeholder],[data-tip]")].flatMap((e) =>
      ["title", "aria-label", "placeholder", "data-tip"].map((a) => e.getAttribute(a) ?? ""),
    );
    return [document.body.innerText, ...attrs].join("\n");
  });

function macClaims(text: string): string[] {
  return text.split("\n").filter((line) => MAC_ONLY.some((re) => re.test(line)));
}

test("the permission buttons show the core's reply where they are", async ({ tolvik, scratchDir }) => {
  // A PATH without any sound settings tool, so the core answers with its explanation.
  const t = await tolvik({ env: { PATH: scratchDir("no-tools") } });
  const reply = await t.invoke("main", "open_privacy_settings", { pane: "microphone" }).then(
    () => "",
    (e: Error) => e.message,
  );
  expect(reply).toContain("every app may use the microphone");
  const m = t.main;
  await m.bringToFront();

  await openSettings(m, "Transcription");
  const settingsButtons = m.locator(".settings-body .permission-buttons");
  await settingsButtons.getByRole("button", { name: "Sound settings" }).click();
  await expect(settingsButtons.getByRole("status")).toHaveText(reply);

  await showView(m, "Meeting Copilot");
  const copilotButtons = m.locator(".permission-buttons");
  await expect(copilotButtons.getByRole("status")).toHaveText("");
  await copilotButtons.getByRole("button", { name: "Sound settings" }).click();
  await expect(copilotButtons.getByRole("status")).toHaveText(reply);
  expect(t.problems.main).toEqual([]);
});

test("every view speaks of this desktop in its own words", async ({ tolvik }) => {
  test.setTimeout(60_000);
  const t = await tolvik();
  const m = t.main;
  // The core's word on capture privacy here: not in force.
  expect(await t.invoke("main", "sharing_status")).toMatchObject({ hidden_from_capture: false });
  await m.bringToFront();
  const found: Record<string, string[]> = {};
  const look = async (where: string, page: Page = m) => {
    const claims = macClaims(await readable(page));
    if (claims.length > 0) found[where] = claims;
  };

  for (const view of ["Sessions", "Meeting Copilot", "Interview Coach", "Documents", "Meeting History", "Interview History", "AI Conversations"]) {
    await showView(m, view);
    await expect(m.locator(".sidebar [aria-current=page]")).toContainText(view);
    await look(view);
  }
  await showView(m, "Personal Workspace");
  await m.getByRole("button", { name: "Screen-sharing guidance" }).click();
  await expect(m.getByText("Keeping notes private while you share")).toBeVisible();
  await look("Personal Workspace");

  await showView(m, "Settings");
  for (const section of ["AI provider", "Transcription", "Meetings", "Privacy", "Desktop", "General", "Data and usage", "About and help"]) {
    await showSection(m, section);
    await expect(m.locator(".settings-nav [aria-current=page]")).toHaveText(section);
    if (section === "Desktop") await expect(m.locator(".facts")).toContainText("Visible in full-screen shares");
    await look(`Settings, ${section}`);
  }
  // With the Dock off and click-through on, the texts that name the tray and its menu.
  const record = await t.invoke<Record<string, unknown>>("main", "settings_get");
  const saved = await t.invoke("main", "settings_set", { settings: { ...record, show_in_dock: false } });
  t.host.send({ window: "main", t: "emit", event: "settings:changed", payload: saved });
  t.host.send({ window: "assistant", t: "emit", event: "settings:changed", payload: saved });
  await t.invoke("main", "assistant_click_through_set", { on: true });
  await showSection(m, "Desktop");
  await expect(m.getByRole("switch", { name: "Show the system tray icon" })).toBeDisabled();
  await look("Settings, Desktop without a taskbar icon");
  await showSection(m, "Privacy");
  await look("Settings, Privacy without a taskbar icon");

  await expect(t.assistant.locator(".click-through-banner")).toBeVisible();
  await look("Floating assistant", t.assistant);

  expect(found).toEqual({});
  expect(t.problems).toEqual({ main: [], assistant: [] });
});

test("on this desktop the pages say that capture privacy and the screen permission do not exist", async ({ tolvik }) => {
  const t = await tolvik();
  const m = t.main;
  await m.bringToFront();
  await showView(m, "Meeting Copilot");
  const permissions = m.locator(".permission-buttons");
  await expect(permissions.getByRole("button")).toHaveText(["Sound settings"]);

  await openSettings(m, "Transcription");
  await expect(m.locator(".settings-body .permission-buttons").getByRole("button")).toHaveText(["Sound settings"]);
  await showSection(m, "Privacy");
  await expect(m.locator(".settings-body")).toContainText("both Tolvik windows stay visible");
});
