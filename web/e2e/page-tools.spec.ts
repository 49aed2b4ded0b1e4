import { expect, test } from "./harness";

test("the page's tooltip replaces the system's and stays inside the window", async ({ tolvik }) => {
  const { main } = await tolvik();
  await expect(main.locator("#app-info")).not.toHaveText("");
  // Pointer input reaches only the page in front without delay.
  await main.bringToFront();
  await main.setViewportSize({ width: 640, height: 400 });
  await main.evaluate(() => {
    const add = (id: string, style: string, title: string) => {
      const b = document.createElement("button");
      b.id = id;
      b.title = title;
      b.textContent = id;
      b.setAttribute("style", `position:fixed;${style}`);
      document.body.appendChild(b);
    };
    add("edge", "right:0;top:40px", "Capture your main display, without Tolvik, and answer what it shows");
    add("low", "left:200px;bottom:0", "Stop audio capture");
  });
  const tip = main.locator(".tip");
  const pointAt = async (selector: string) => {
    const box = (await main.locator(selector).boundingBox())!;
    await main.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    return box;
  };

  const edge = await pointAt("#edge");
  await expect(main.locator("#edge")).not.toHaveAttribute("title");
  await expect(tip).toHaveClass(/\bon\b/);
  await expect(tip).toHaveText("Capture your main display, without Tolvik, and answer what it shows");
  const atEdge = (await tip.boundingBox())!;
  expect(atEdge.width).toBeLessThanOrEqual(260);
  expect(Math.round(atEdge.x + atEdge.width)).toBe(640 - 6);
  expect(Math.round(atEdge.y)).toBe(Math.round(edge.y + edge.height + 6));

  await main.mouse.down();
  await expect(tip).not.toHaveClass(/\bon\b/);
  await main.mouse.up();

  const low = await pointAt("#low");
  await expect(tip).toHaveText("Stop audio capture");
  const above = (await tip.boundingBox())!;
  expect(Math.round(above.y + above.height)).toBe(Math.round(low.y - 6));
});

test("an uncaught error of a page reaches the diagnostic log", async ({ tolvik }) => {
  const t = await tolvik();
  await expect(t.assistant.locator("main.floating-assistant")).toBeVisible();
  await t.assistant.evaluate(() => {
    setTimeout(() => {
      throw new Error("overlay broke");
    });
    void Promise.reject(new Error("lost promise"));
  });
  const recent = async () => (await t.invoke<string[]>("main", "diag_recent", { lines: 20 })).join("\n");
  await expect.poll(recent).toContain("ui error (assistant): unhandled: Error: lost promise");
  await expect.poll(recent).toMatch(/ui error \(assistant\): Uncaught Error: overlay broke at \S*:\d+/);
});
