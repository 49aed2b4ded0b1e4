// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { MainShell } from "../src/views/MainShell";
import { callTitle as meetingTitleFor } from "../src/views/assistant/callPrompt";
import { installDragRegions } from "../src/views/shell/dragRegion";
import { displayName, initials, requestCount } from "../src/views/shell/names";
import { IDLE, mountPage } from "./shellPage";

const heading = (el: HTMLElement) => el.querySelector(".view-area h1")?.textContent;
const current = (el: HTMLElement) => el.querySelector(".nav-item[aria-current=page] .nav-label")?.textContent;

describe("user card and usage line", () => {
  it.each([
    ["Ada Lovelace King", "Ada Lovelace King", "AL"],
    ["  ada  ", "ada", "A"],
    ["", "You", "Y"],
    ["   ", "You", "Y"],
    ["émile zola", "émile zola", "ÉZ"],
  ])("name %j is shown as %j with initials %j", (user, shown, letters) => {
    expect(displayName(user)).toBe(shown);
    expect(initials(displayName(user))).toBe(letters);
  });

  it.each([
    [0, "0 requests"],
    [1, "1 request"],
    [1234, "1,234 requests"],
  ])("%d gives %j", (n, text) => expect(requestCount(n)).toBe(text));

  it("sums the last 30 days and fetches them again at every change of view", async () => {
    let requests = 2;
    const p = await mountPage(<MainShell />, {
      usage_summary: () => ({
        all_time: [{ model: "a", requests: 99, input_tokens: 0, output_tokens: 0 }],
        last_30_days: [
          { model: "a", requests, input_tokens: 0, output_tokens: 0 },
          { model: "b", requests: 1, input_tokens: 0, output_tokens: 0 },
        ],
      }),
    });
    expect(p.el.querySelector(".side-card-usage")?.textContent).toBe("3 requests in the last 30 days");
    requests = 0;
    await p.click("Documents");
    expect(p.el.querySelector(".side-card-usage")?.textContent).toBe("1 request in the last 30 days");
    expect(p.core.called("usage_summary")).toHaveLength(2);
    expect(p.el.querySelector(".user-card")?.textContent).toBe("YYouData stays on this computer");
    p.unmount();
  });
});

describe("navigation", () => {
  it("starts on the dashboard; items, events and the banner switch the view", async () => {
    const p = await mountPage(<MainShell />);
    expect(heading(p.el)).toBe("Sessions");
    expect(current(p.el)).toBe("Sessions");

    await p.click("Personal Workspace");
    expect(current(p.el)).toBe("Personal Workspace");

    await p.event("nav", { view: "settings" });
    expect(heading(p.el)).toBe("Settings");
    expect(p.el.querySelector(".nav-item[aria-current=page]")?.textContent).toBe("Settings");

    // An unknown view changes nothing.
    await p.event("nav", { view: "elsewhere" });
    expect(heading(p.el)).toBe("Settings");

    await p.event("meeting:detected", { app: "Zoom" });
    await p.event("meeting:detected", { app: "a browser call" });
    expect(p.text()).toContain("Meeting started? A browser is using your microphone.");
    expect(p.text()).not.toContain("Zoom");
    await p.event("go:meeting", { title: "Weekly sync" });
    expect(current(p.el)).toBe("Meeting Copilot");
    expect(p.text()).not.toContain("Meeting started?");
    p.unmount();
  });

  it.each([
    ["a browser call", ""],
    ["Zoom", "Zoom meeting"],
  ])("a session started for %j is titled %j", (app, title) => expect(meetingTitleFor(app)).toBe(title));

  it("dismisses the meeting banner, and a capture that starts removes it", async () => {
    const p = await mountPage(<MainShell />);
    await p.event("meeting:detected", { app: "Teams" });
    await p.click("Dismiss");
    expect(p.text()).not.toContain("Meeting started?");
    await p.event("meeting:detected", { app: "Teams" });
    expect(p.text()).toContain("Meeting started? Teams is using your microphone.");
    await p.event("capture:state", { ...IDLE, active: true, session_id: "m1", started_at: Date.now() });
    expect(p.text()).not.toContain("Meeting started?");
    p.unmount();
  });
});

describe("capture bar", () => {
  it.each([
    ["m1", "Capturing and transcribing audio", true],
    ["voice:q1", "Listening to your microphone", false],
  ])("session %j reads %j; the copilot item is live: %s", async (session, line, live) => {
    const started = Date.now() - 65_000;
    const p = await mountPage(<MainShell />, {
      capture_status: () => ({ active: true, session_id: session, mic: true, system: false, started_at: started }),
      capture_stop: () => IDLE,
      seg_list: () => [],
    });
    const bar = p.el.querySelector(".capture-bar[role=status]");
    expect(bar?.textContent).toMatch(new RegExp(`^${line}01:0[5-6]Mic Stop capture$`));
    expect(p.el.querySelector(".live-tag") !== null).toBe(live);
    await p.click("Stop capture");
    expect(p.core.called("capture_stop")).toHaveLength(1);
    p.unmount();
  });

  it("is not there while nothing is captured", async () => {
    const p = await mountPage(<MainShell />);
    expect(p.has(".capture-bar")).toBe(false);
    p.unmount();
  });
});

describe("update banner", () => {
  it("announces a newer version; Download opens its page and Later hides it", async () => {
    const p = await mountPage(<MainShell />, {
      update_check: () => ({ version: "1.1.0", url: "https://tolvik.example.com/download/" }),
      open_link: () => null,
    });
    expect(p.text()).toContain("Tolvik 1.1.0 is available, with fixes and improvements.");
    await p.click("Download");
    expect(p.core.called("open_link")[0]?.args).toEqual({ url: "https://tolvik.example.com/download/" });
    await p.click("Later");
    expect(p.text()).not.toContain("is available");
    expect(p.core.called("update_check")).toHaveLength(1);
    p.unmount();
  });

  it("shows nothing when the check fails", async () => {
    const p = await mountPage(<MainShell />, {
      update_check: () => {
        throw "offline";
      },
    });
    expect(p.has(".banner")).toBe(false);
    p.unmount();
  });
});

describe("theme and view failures", () => {
  it("saves the theme from the sidebar and marks the current one", async () => {
    const p = await mountPage(<MainShell />);
    expect(p.button("Light").getAttribute("aria-pressed")).toBe("true");
    await p.click("Dark");
    expect(p.saves().map((s) => s.theme)).toEqual(["dark"]);
    expect(p.button("Dark").getAttribute("aria-pressed")).toBe("true");
    p.unmount();
  });

  it("shows a view that fails to render as an error in that view, and logs it", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const p = await mountPage(<MainShell />, {
      doc_list: (a) =>
        a.collection === "meetings"
          ? [{ id: "m1", collection: "meetings", data: { title: { nested: true }, started_at: 1 }, created_at: 1, updated_at: 1 }]
          : [],
      diag_report: () => null,
    });
    expect(p.el.querySelector(".view-area [role=alert]")?.textContent).toMatch(/^This view couldn't be shown: /);
    expect(p.core.called("diag_report")[0]?.args).toMatchObject({ window: "main", message: expect.stringMatching(/^view dashboard: /) });
    // The rest of the window works: another view can be opened.
    await p.click("Settings");
    expect(heading(p.el)).toBe("Settings");
    p.unmount();
    quiet.mockRestore();
  });
});

describe("drag regions", () => {
  it.each([
    ["a press on a marked element", "[data-drag-region]", 1, 0, ["window|start_dragging"]],
    ["a double click on it", "[data-drag-region]", 2, 0, ["window|internal_toggle_maximize"]],
    ["a press on a button inside it", "button", 1, 0, []],
    ["a press with another button", "[data-drag-region]", 1, 2, []],
  ])("%s asks for %j", (_name, selector, detail, button, ops) => {
    document.body.innerHTML = '<aside data-drag-region=""><button type="button">Go</button></aside>';
    const asked: string[] = [];
    const stop = installDragRegions(document, (name) => (asked.push(name), Promise.resolve(null as never)));
    document.querySelector(selector)?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, detail, button }));
    stop();
    document.querySelector(selector)?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, detail, button }));
    expect(asked).toEqual(ops);
    document.body.innerHTML = "";
  });
});
