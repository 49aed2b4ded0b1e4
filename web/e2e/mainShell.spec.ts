import { expect, test } from "./harness";

const views: Array<[string, string]> = [
  ["Sessions", "Sessions"],
  ["Meeting Copilot", "Meeting Copilot"],
  ["Interview Coach", "Interview Coach"],
  ["Documents", "Documents"],
  ["Personal Workspace", "Personal Workspace"],
  ["Meeting History", "Meeting History"],
  ["Interview History", "Interview History"],
  ["AI Conversations", "AI Conversations"],
  ["Settings", "Settings"],
];

test("every view is reachable from the navigation, and events from the core switch it", async ({ tolvik }) => {
  test.setTimeout(60_000);
  const t = await tolvik();
  const { main } = t;
  for (const [item, heading] of views) {
    await main.locator(".sidebar").getByRole("button", { name: item, exact: true }).click();
    await expect(main.locator(".sidebar [aria-current=page]")).toContainText(item);
    await expect(main.locator(".view-area h1").first()).toHaveText(heading);
  }

  // The tray opens a section: "nav" and "settings:section", in either order, as the core relays them.
  await main.locator(".sidebar").getByRole("button", { name: "Sessions", exact: true }).click();
  t.host.send({ window: "main", t: "emit", event: "settings:section", payload: "about" });
  t.host.send({ window: "main", t: "emit", event: "nav", payload: { view: "settings" } });
  await expect(main.locator(".settings-nav [aria-current=page]")).toHaveText("About and help");
  await expect(main.getByText("Version 1.0.3")).toBeVisible();
  t.host.send({ window: "main", t: "emit", event: "settings:section", payload: "general" });
  await expect(main.locator(".settings-nav [aria-current=page]")).toHaveText("General");
  await expect(main.locator("#app-info")).toHaveText("Tolvik 1.0.3 (linux, x86_64)");

  expect(t.problems).toEqual({ main: [], assistant: [] });
});

test("the dashboard lists a stored meeting and a stored interview and opens them", async ({ tolvik }) => {
  const t = await tolvik();
  const { main } = t;
  const now = Date.now();
  await t.invoke("main", "doc_put", {
    collection: "meetings",
    id: "meeting-1",
    data: { title: "Quarterly planning", started_at: now - 3_600_000, ended_at: now - 3_000_000, summary: "Agreed." },
  });
  await t.invoke("main", "doc_put", {
    collection: "interviews",
    id: "interview-1",
    data: { category: "Behavioural", role: "", turns: [{}, {}], overall: 7.26, started_at: now - 60_000 },
  });
  // The dashboard reads the lists each time it appears.
  await main.getByRole("button", { name: "Documents", exact: true }).click();
  await main.getByRole("button", { name: "Sessions", exact: true }).click();

  const rows = main.locator("table.sessions tbody tr");
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(0)).toHaveText("Past sessions 2");
  await expect(rows.nth(1)).toHaveText(/^Behavioural interview2 questions answeredMock—7\.3 \/ 10.+Not finishedView feedback$/);
  await expect(rows.nth(2)).toHaveText(/^Quarterly planningSummary readyMeeting10m 00s—.+EndedView transcript$/);
  await expect(main.getByText("2 Sessions")).toBeVisible();

  await main.getByRole("tab", { name: "Mock" }).click();
  await expect(rows).toHaveCount(2);
  await main.getByRole("tab", { name: "All" }).click();
  await main.getByPlaceholder("Search sessions").fill("planning");
  await expect(rows).toHaveCount(2);
  await rows.nth(1).dblclick();
  await expect(main.locator(".sidebar [aria-current=page]")).toContainText("Meeting History");
  expect(t.problems).toEqual({ main: [], assistant: [] });
});

test("a malformed stored record shows an error in its view and leaves the window usable", async ({ tolvik }) => {
  const t = await tolvik();
  const { main } = t;
  await t.invoke("main", "doc_put", { collection: "meetings", id: "odd", data: { title: { text: "not a title" }, started_at: 1 } });
  await main.getByRole("button", { name: "Documents", exact: true }).click();
  await main.getByRole("button", { name: "Sessions", exact: true }).click();
  await expect(main.locator(".view-area [role=alert]")).toContainText("This view couldn't be shown:");
  await expect(main.locator(".sidebar")).toBeVisible();
  await main.getByRole("button", { name: "Settings", exact: true }).click();
  await expect(main.locator(".view-area h1")).toHaveText("Settings");
  await expect
    .poll(async () => (await t.invoke<string[]>("main", "diag_recent", { lines: 20 })).join("\n"))
    .toContain("view dashboard:");
});
