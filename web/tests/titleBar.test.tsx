// @vitest-environment jsdom
// One title bar per window: under macOS's overlay title bar the pages draw their own title and
// drag strips; under a window manager's frame (every other system) they draw neither.
import { describe, expect, it, vi } from "vitest";

describe.each([
  ["macos", true],
  ["linux", false],
])("on %s", (os, ownStrips) => {
  // The words are asked once per page, so each system gets fresh modules.
  async function mount(which: "main" | "assistant") {
    vi.resetModules();
    const { mountPage } = await import("./shellPage");
    const { MainShell } = await import("../src/views/MainShell");
    const { FloatingAssistant } = await import("../src/views/assistant");
    const page = await mountPage(which === "main" ? <MainShell /> : <FloatingAssistant />, {
      app_info: () => ({ version: "1.0.3", os, arch: "x86_64" }),
      assistant_click_through_get: () => false,
      seg_list: () => [],
    });
    vi.spyOn(page.deps.bridge, "op").mockResolvedValue(true);
    return page;
  }

  it(ownStrips ? "the assistant has its title strip" : "the assistant leaves the title to the frame", async () => {
    const p = await mount("assistant");
    const strip = p.el.querySelector(".title-strip");
    expect(strip?.textContent ?? null).toBe(ownStrips ? "Tolvik" : null);
    expect(strip ? strip.hasAttribute("data-drag-region") : null).toBe(ownStrips ? true : null);
    // Its first bar moves the window either way.
    expect(p.el.querySelector(".first-bar .spacer")?.hasAttribute("data-drag-region")).toBe(true);
    p.unmount();
  });

  it(ownStrips ? "the main window has its drag bar" : "the main window leaves dragging to the frame", async () => {
    const p = await mount("main");
    expect(p.has(".drag-bar[data-drag-region]")).toBe(ownStrips);
    expect(p.has(".main-area.under-frame")).toBe(!ownStrips);
    p.unmount();
  });
});
