// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ResourceSnapshot } from "../src/bridge/types";
import { platformWords } from "../src/platform/words";
import { presenceBadge, sharingBadge } from "../src/views/settings/DesktopCard";
import { offerSection, takePendingSection } from "../src/views/settings/sections";
import { SettingsView } from "../src/views/settings/SettingsView";
import type { Handler } from "./fakeCore";
import { baseHandlers, mountPage } from "./shellPage";

const SNAPSHOT: ResourceSnapshot = {
  sampled: true,
  cpu_percent: 3.14,
  memory_mb: 181.6,
  uptime_secs: 7500,
  pid: 4242,
  tasks: [
    { name: "Audio capture", active: true, detail: "mic and system audio" },
    { name: "Call detection", active: false, detail: "off" },
  ],
};

const SHARING = { call_app: "Zoom", mic_in_use: true, capturing: false, hidden_from_capture: false, os_reports_sharing: false };

async function desktop(handlers: Record<string, Handler | undefined> = {}, settings = {}) {
  takePendingSection();
  offerSection("desktop");
  const p = await mountPage(<SettingsView />, {
    ...baseHandlers(settings),
    sharing_status: () => SHARING,
    assistant_click_through_get: () => false,
    assistant_click_through_set: () => null,
    resource_snapshot: () => SNAPSHOT,
    diag_recent: () => ["line one", "line two"],
    ...handlers,
  });
  const card = (n: string) => Array.from(p.el.querySelectorAll(".sub-card")).find((c) => c.querySelector(".sub-card-n")?.textContent === n) as HTMLElement;
  return { ...p, card, badge: (n: string) => card(n).querySelector(".badge")?.textContent };
}

afterEach(() => vi.useRealTimers());

describe("desktop card", () => {
  it("shows the sharing facts, resource use, tasks and the latest log lines", async () => {
    const p = await desktop();
    expect(p.badge("01")).toBe("In a call: Zoom");
    expect(p.card("01").querySelector(".facts")?.textContent).toBe(
      "Microphone used by another appYesTolvik audio captureOffTolvik windows in screen sharesVisible in full-screen shares",
    );
    expect(p.badge("03")).toBe("Capturing");
    expect(p.card("03").querySelector(".meters")?.textContent).toBe("CPU3.1%of one coreMemory182 MBthis processRunning for2 h 5 minprocess 4242");
    expect(p.card("03").querySelector(".tasks")?.textContent).toBe("Audio capture mic and system audioCall detection off");
    expect(p.card("03").querySelector("pre")?.textContent).toBe("line one\nline two");
    expect(p.core.called("diag_recent")[0]?.args).toEqual({ lines: 5 });
    p.unmount();
  });

  it.each([
    [null, "Checking"],
    [{ ...SHARING, call_app: null }, "No call detected"],
    [SHARING, "In a call: Zoom"],
  ])("sharing status %j reads %j", (s, text) => expect(sharingBadge(s).text).toBe(text));

  it.each([
    ["macos", true, true, "Dock and menu bar"],
    ["macos", true, false, "Dock only"],
    ["macos", false, true, "Menu bar only"],
    ["linux", true, true, "Taskbar and system tray"],
    ["linux", false, true, "System tray only"],
  ])("on %s, Dock %s and icon %s read %j", (os, dock, icon, text) =>
    expect(presenceBadge(dock, icon, platformWords(os))).toBe(text));

  it("keeps the tray icon on while the taskbar icon is off", async () => {
    const p = await desktop({}, { show_in_dock: true, show_menu_bar_icon: false });
    const dock = p.field("Show in the taskbar and the Alt+Tab app switcher");
    const icon = p.field("Show the system tray icon");
    await p.click(dock);
    expect(p.saves().at(-1)).toMatchObject({ show_in_dock: false, show_menu_bar_icon: true });
    expect(icon.disabled).toBe(true);
    expect(p.card("02").textContent).toContain("Needed while Tolvik has no taskbar icon, so you can always reach it.");
    await p.click(dock);
    expect(p.saves().at(-1)).toMatchObject({ show_in_dock: true, show_menu_bar_icon: true });
    expect(icon.disabled).toBe(false);
    p.unmount();
  });

  it("disables the call interval while call detection is off, and commits it as a number", async () => {
    const off = await desktop({}, { detect_meetings: false });
    expect(off.field("Check for calls every").disabled).toBe(true);
    expect(off.card("03").textContent).toContain("Call detection is off in Meetings settings, so nothing runs in the background.");
    off.unmount();
    const on = await desktop();
    await on.type(on.field("Check for calls every"), "30");
    expect(on.saves().at(-1)?.detect_interval_secs).toBe(30);
    on.unmount();
  });

  it("shows the key caps of both shortcuts, 'none' for an empty one", async () => {
    const p = await desktop({}, { shortcut: "", click_through_shortcut: "CmdOrCtrl+Shift+K" });
    const caps = Array.from(p.el.querySelectorAll(".keycap")).map((k) => k.textContent);
    expect(caps).toEqual(["none", "Ctrl+Shift+K"]);
    expect(p.card("04").querySelector(".shortcut-note")?.textContent).toBe(
      "Show or hide: none (change it in General). Alt+Tab lists Tolvik while it has a taskbar icon.",
    );
    p.unmount();
  });

  it("commits the click-through shortcut trimmed, and only when it changed", async () => {
    const p = await desktop();
    const field = p.field("Click-through shortcut");
    await p.leave(field);
    expect(p.saves()).toHaveLength(0);
    // Only the blanks differ from the saved text: the trimmed text is committed.
    await p.type(field, "  CmdOrCtrl+Shift+X ");
    await p.leave(field);
    await p.type(field, " CmdOrCtrl+Alt+K ");
    await p.leave(field);
    expect(p.saves().map((s) => s.click_through_shortcut)).toEqual(["CmdOrCtrl+Shift+X", "CmdOrCtrl+Alt+K"]);
    expect(field.value).toBe("CmdOrCtrl+Alt+K");
    p.unmount();
  });

  it("follows the core's click-through event, not the click, and shows failures in the toast", async () => {
    let fail = false;
    const p = await desktop({
      assistant_click_through_set: () => {
        if (fail) throw "Floating assistant not found";
        return null;
      },
    });
    const sw = p.field("Click-through for the floating assistant");
    await p.click(sw);
    expect(p.core.called("assistant_click_through_set")[0]?.args).toEqual({ on: true });
    expect(sw.checked).toBe(false);
    await p.event("assistant:click-through", true);
    expect(sw.checked).toBe(true);
    expect(p.badge("05")).toBe("Click-through on");
    fail = true;
    await p.click(sw);
    expect(p.el.querySelector(".toast")?.textContent).toBe("Floating assistant not found Dismiss");
    await p.click("Dismiss");
    expect(p.has(".toast")).toBe(false);
    p.unmount();
  });

  it("notes a snapshot it cannot read and still lists its tasks", async () => {
    const p = await desktop({ resource_snapshot: () => ({ ...SNAPSHOT, sampled: false }) });
    expect(p.card("03").textContent).toContain("This system does not let Tolvik read its own usage.");
    expect(p.card("03").querySelector(".tasks")?.textContent).toContain("Audio capture");
    expect(p.has(".meters")).toBe(false);
    p.unmount();
  });

  it("shows a failed status check as a warning and keeps the last facts", async () => {
    let fail = false;
    const p = await desktop({
      sharing_status: () => {
        if (fail) throw "ps could not be started";
        return SHARING;
      },
    });
    fail = true;
    await p.click("Refresh status");
    expect(p.card("01").querySelector(".notice.warn")?.textContent).toBe("ps could not be started");
    expect(p.card("01").querySelector(".facts")?.textContent).toContain("Yes");
    expect(p.button("Refresh status").disabled).toBe(false);
    p.unmount();
  });

  it("polls every 2 seconds while shown, and stops its poll and listener when it goes", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let lines = ["first"];
    let fail = false;
    const p = await desktop({
      diag_recent: () => lines,
      resource_snapshot: () => (fail ? Promise.reject("busy") : SNAPSHOT),
    });
    const polls = () => p.core.called("resource_snapshot").length;
    expect(polls()).toBe(1);
    lines = ["second"];
    await act(async () => vi.advanceTimersByTime(4000));
    await p.settle();
    expect(polls()).toBe(3);
    expect(p.el.querySelector("pre")?.textContent).toBe("second");
    // A failed poll is silent and keeps what is shown.
    fail = true;
    lines = ["third"];
    await act(async () => vi.advanceTimersByTime(2000));
    await p.settle();
    expect(polls()).toBe(4);
    expect(p.el.querySelector("pre")?.textContent).toBe("second");
    expect(p.has(".meters")).toBe(true);
    await p.section("General");
    await act(async () => vi.advanceTimersByTime(6000));
    await p.settle();
    expect(polls()).toBe(4);
    // The view stays, the card went: its listener is gone too.
    await p.event("assistant:click-through", true);
    await p.section("Desktop");
    expect(p.field("Click-through for the floating assistant").checked).toBe(false);
    p.unmount();
  });

  it("opens the workspace through the nav event, and reports the reset of the assistant", async () => {
    const p = await desktop({ assistant_reset_position: () => null });
    await p.click("Open Personal Workspace");
    expect(p.core.emitted).toContainEqual({ event: "nav", payload: { view: "workspace" } });
    await p.click("Reset assistant position");
    expect(p.el.querySelector(".toast")?.textContent).toContain("Floating assistant moved to the top of the screen.");
    p.unmount();
  });
});

