import { expect, test, type Answers } from "./harness";

// Stand-ins for the desktop commands the core may not have yet; the core's own answer is used
// for every command that it has.
const STAND_INS: Record<string, unknown> = {
  resource_snapshot: {
    sampled: true,
    cpu_percent: 1.5,
    memory_mb: 64.4,
    uptime_secs: 42,
    pid: 1234,
    tasks: [{ name: "Audio capture", active: false, detail: "idle" }],
  },
  sharing_status: { call_app: null, mic_in_use: false, capturing: false, hidden_from_capture: false, os_reports_sharing: false },
};

test("the desktop card shows resource use and the latest log lines, and saves what it changes", async ({ tolvik }) => {
  test.setTimeout(60_000);
  const missing = new Set<string>();
  const answers: Answers = (_window, cmd) => (missing.has(cmd) ? { value: STAND_INS[cmd] } : undefined);
  const t = await tolvik({ answers });
  for (const cmd of Object.keys(STAND_INS)) {
    await t.invoke("main", cmd).catch((e: Error) => {
      if (e.message === `command ${cmd} not found`) missing.add(cmd);
    });
  }
  if (missing.size > 0) console.log(`desktop card journey: stand-ins for ${[...missing].join(", ")}`);
  // A line of our own, so that the log block has something recent to show.
  await t.invoke("main", "diag_report", { window: "main", message: "desktop card journey marker" });

  // Start from a taskbar icon without a tray icon, saved as a page saves it.
  const start = await t.invoke<Record<string, unknown>>("main", "settings_get");
  const saved = await t.invoke("main", "settings_set", { settings: { ...start, show_in_dock: true, show_menu_bar_icon: false } });
  t.host.send({ window: "main", t: "emit", event: "settings:changed", payload: saved });

  const { main } = t;
  await expect(main.locator("html")).toHaveAttribute("data-theme", /./);
  await main.locator(".sidebar").getByRole("button", { name: "Settings", exact: true }).click();
  await main.locator(".settings-nav").getByRole("button", { name: "Desktop", exact: true }).click();

  const card = (title: string) => main.getByRole("region", { name: title });
  const resources = card("Resource management");
  await expect(resources.locator(".meters")).toContainText(/CPU\d+\.\d%of one coreMemory\d+ MBthis processRunning for.+process \d+/);
  await expect(resources.locator(".tasks li").first()).toBeVisible();
  await expect(resources.locator("pre")).toContainText("desktop card journey marker");
  await expect(card("Screen sharing privacy").locator(".facts")).toContainText("Tolvik audio captureOff");

  // Turning the taskbar icon off turns the tray icon on, in the same save.
  await expect(card("Taskbar and system tray").locator(".badge")).toHaveText("Taskbar only");
  await main.getByRole("switch", { name: "Show in the taskbar and the Alt+Tab app switcher" }).click();
  await expect
    .poll(async () => t.invoke("main", "settings_get"))
    .toMatchObject({ show_in_dock: false, show_menu_bar_icon: true });
  await expect(main.getByRole("switch", { name: "Show the system tray icon" })).toBeDisabled();
  await expect(main.getByRole("switch", { name: "Show the system tray icon" })).toBeChecked();

  // Click-through follows the core's "assistant:click-through" event (the host's headless
  // desktop sends it as the real one does), then an event alone turns it back off.
  const clickThrough = main.getByRole("switch", { name: "Click-through for the floating assistant" });
  await clickThrough.click();
  await expect.poll(() => t.invoke("main", "assistant_click_through_get")).toBe(true);
  await expect(clickThrough).toBeChecked();
  t.host.send({ window: "main", t: "emit", event: "assistant:click-through", payload: false });
  await expect(clickThrough).not.toBeChecked();
  t.host.send({ window: "main", t: "emit", event: "assistant:click-through", payload: true });
  await expect(clickThrough).toBeChecked();
  await expect(card("Cursor and pointer").locator(".badge")).toHaveText("Click-through on");

  // "Open Personal Workspace" goes through the nav event to the shell.
  await main.getByRole("button", { name: "Open Personal Workspace" }).click();
  await expect(main.locator(".sidebar [aria-current=page]")).toContainText("Personal Workspace");
  expect(t.problems).toEqual({ main: [], assistant: [] });
});
