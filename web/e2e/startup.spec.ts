import { expect, test } from "./harness";

test("both windows start against the core, and a saved setting reaches both", async ({ tolvik }) => {
  const t = await tolvik();
  const { main, assistant, problems } = t;

  await expect(main.locator("#app-info")).toHaveText("Tolvik 1.0.3 (linux, x86_64)");
  await expect(assistant.locator("main.floating-assistant")).toBeVisible();
  for (const page of [main, assistant]) {
    await expect(page.locator(".startup-problem")).toHaveCount(0);
    await expect(page.locator(".tip[role=tooltip]")).toHaveCount(1);
    // The stored settings (light theme, opacity 100, text 14) are on the root element.
    await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--ffs"))).toBe("14px");
  }
  await expect(assistant.locator("html")).toHaveClass(/\bfloating-root\b/);
  await expect(main.locator("html")).not.toHaveClass(/\bfloating-root\b/);

  await main.getByRole("button", { name: "Dark" }).click();
  await expect(assistant.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(main.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(main.getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
  // The core kept it: a fresh read gives the saved record.
  expect(await t.invoke("main", "settings_get")).toMatchObject({ theme: "dark" });

  // Nothing was refused by the page's security policy, and nothing failed on either page.
  expect(problems).toEqual({ main: [], assistant: [] });
});

test("failed start steps are listed in the banner and logged, and the page still starts", async ({ tolvik }) => {
  const t = await tolvik({
    answers: (_window, cmd) => {
      if (cmd === "settings_get") return { error: "settings file unreadable" };
      if (cmd === "capture_status") return { error: "capture unavailable" };
      // A list reply of the wrong shape makes the profile rebuild itself fail.
      if (cmd === "doc_list") return { value: { documents: "none" } };
      return undefined;
    },
  });

  for (const [page, window] of [
    [t.main, "main"],
    [t.assistant, "assistant"],
  ] as const) {
    const banner = page.locator(".startup-problem[role=alert]");
    await expect(banner).toContainText("Part of Tolvik didn't start.");
    await expect(banner).toContainText("Restart Tolvik. If this keeps happening, send this to support@tolvik.example.com:");
    await expect(banner.locator("code")).toHaveText(
      /^settings: settings file unreadable \| capture: capture unavailable \| profile: \S.*$/,
    );
    await expect
      .poll(async () => (await t.invoke<string[]>("main", "diag_recent", { lines: 50 })).join("\n"))
      .toMatch(
        new RegExp(
          `ui error \\(${window}\\): startup settings: settings file unreadable[^]*` +
            `ui error \\(${window}\\): startup capture: capture unavailable[^]*` +
            `ui error \\(${window}\\): startup profile: `,
        ),
      );
  }
  // The views still render with what loaded.
  await expect(t.main.locator("#app-info")).toHaveText("Tolvik 1.0.3 (linux, x86_64)");
  await expect(t.assistant.locator("main.floating-assistant")).toBeVisible();
  // A view that reads the settings says that they did not load, in its own place.
  await expect(t.main.locator(".view-error")).toHaveText("This view couldn't be shown: settings not loaded");
  for (const view of ["Settings", "Meeting Copilot"]) {
    await t.main.locator(".sidebar").getByRole("button", { name: view, exact: true }).click();
    await expect(t.main.locator(".view-error")).toHaveText("This view couldn't be shown: settings not loaded");
  }
});
