// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createLongShot, longShotLine } from "../src/views/assistant/longShot";
import { keyAction, keyHints } from "../src/views/assistant/keys";
import { callLine, callTitle } from "../src/views/assistant/callPrompt";
import { createPrefsSaver } from "../src/views/assistant/prefs";
import { lastWordChips } from "../src/views/assistant/wordsStrip";
import { FloatingAssistant } from "../src/views/assistant";
import { platformWords } from "../src/platform/words";
import { docTable } from "./copilotDocs";
import { settle } from "./fakeCore";
import { mountPage } from "./shellPage";

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const key = (k: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "shiftKey" | "altKey", boolean>> = {}) => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("assistant keys", () => {
  it.each([
    [key("L", { ctrlKey: true, shiftKey: true }), false, "long-shot"],
    [key("Enter", { ctrlKey: true, shiftKey: true }), false, "screenshot"],
    [key("Enter", { ctrlKey: true }), false, "answer"],
    [key("Enter", { metaKey: true }), true, "answer"],
    [key("Enter", { metaKey: true }), false, null],
    [key("Enter", { ctrlKey: true }), true, null],
    [key("Enter"), false, null],
    [key("l", { ctrlKey: true }), false, null],
  ])("%o on mac=%s is %s", (e, mac, action) => {
    expect(keyAction(e, mac)).toBe(action);
  });

  it("writes the hints with the platform's keys", () => {
    expect(keyHints(platformWords("macos").keys)).toEqual({ answer: "⌘↵", screenshot: "⌘⇧↵", longShot: "⌘⇧L" });
    expect(keyHints(platformWords("linux").keys)).toEqual({ answer: "Ctrl+↵", screenshot: "Ctrl+Shift+↵", longShot: "Ctrl+Shift+L" });
  });
});

describe("long shot", () => {
  it("takes at most ten parts, one at a time, and keeps the parts when one fails", async () => {
    let n = 0;
    let fail = false;
    const shot = createLongShot(() => (fail ? Promise.reject("Screen capture is not allowed.") : Promise.resolve(`img${++n}`)));
    await Promise.all([shot.take(), shot.take()]);
    expect(shot.store.get().parts).toEqual(["img1"]);
    for (let i = 0; i < 12; i++) await shot.take();
    expect(shot.store.get().parts).toHaveLength(10);
    shot.cancel();
    await shot.take();
    fail = true;
    await shot.take();
    expect(shot.store.get()).toMatchObject({ parts: ["img11"], message: "Screen capture is not allowed.", taking: false });
    expect(shot.takeAll()).toEqual(["img11"]);
    expect(shot.takeAll()).toBeNull();
  });

  it.each([
    [1, "Long screenshot: 1 part. Scroll down, then add the next part."],
    [3, "Long screenshot: 3 parts. Scroll down, then add the next part."],
  ])("reads %i part(s)", (n, line) => expect(longShotLine(n)).toBe(line));
});

describe("assistant helpers", () => {
  it.each([
    ["a browser call", "Meeting started? A browser is using your microphone.", ""],
    ["Zoom", "Meeting started? Zoom is using your microphone.", "Zoom meeting"],
  ])("call prompt for %s", (app, line, title) => {
    expect(callLine(app)).toBe(line);
    expect(callTitle(app)).toBe(title);
  });

  it.each([
    ["", []],
    ["one two", ["one two"]],
    ["a b c d e f g h i j k", ["c d e", "f g h", "i j k"]],
  ])("chips of %j", (text, chips) => expect(lastWordChips(text)).toEqual(chips));

  it("applies each panel change at once and saves only the last of a burst, 250 ms later", () => {
    vi.useFakeTimers();
    const root = document.createElement("div");
    const save = vi.fn();
    const saver = createPrefsSaver(() => root, save);
    for (let o = 95; o >= 50; o -= 5) {
      saver.change({ opacity: o, fontSize: 14 });
      vi.advanceTimersByTime(200);
    }
    expect(root.style.getPropertyValue("--fa")).toBe("0.5");
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith({ opacity: 50, fontSize: 14 });
  });
});

describe("floating assistant page", () => {
  async function mountAssistant(status = { active: false, session_id: "", mic: false, system: false, started_at: 0 }) {
    const table = docTable();
    const requests: unknown[] = [];
    const page = await mountPage(<FloatingAssistant />, {
      ...table.handlers,
      capture_status: () => status,
      seg_list: () => [],
      assistant_click_through_get: () => false,
      show_main: () => null,
      screenshot_capture: () => "c2hvdA==",
      key_status: () => true,
      ai_cancel: () => null,
      ai_stream: (a) => {
        requests.push(a.request);
        return new Promise(() => {});
      },
    });
    const op = vi.spyOn(page.deps.bridge, "op").mockResolvedValue(true);
    return { page, table, op, requests };
  }

  it("expands before handing Answer to the chat, which runs it once", async () => {
    const m = await mountAssistant({ active: true, session_id: "m1", mic: true, system: false, started_at: Date.now() });
    await m.page.click("Compact");
    expect(m.page.has(".chat")).toBe(false);
    expect(m.op).toHaveBeenLastCalledWith("window|set_size", { width: 620, height: 130 });
    await m.page.click(/^Answer/);
    await act(() => settle(10));
    expect(m.op).toHaveBeenCalledWith("window|set_size", { width: 620, height: 600 });
    expect(m.page.has(".chat")).toBe(true);
    expect(m.page.button("Compact")).toBeTruthy();
    expect(m.requests).toHaveLength(1);
  });

  it("shows no meeting in the words strip during a voice question, and End", async () => {
    const m = await mountAssistant({ active: true, session_id: "voice:1", mic: true, system: false, started_at: 1 });
    expect(m.page.text()).toContain("No meeting is being captured");
    expect(m.page.button("End")).toBeTruthy();
    expect(m.page.button(/^Answer/).disabled).toBe(true);
  });

  it("follows click-through, offers a detected call, and keeps Ctrl+Enter for meetings", async () => {
    const m = await mountAssistant();
    const root = () => m.page.el.querySelector("main.floating-assistant")!;
    await act(async () => {
      m.page.core.event("assistant:click-through", true);
      await settle();
    });
    expect(root().classList.contains("click-through")).toBe(true);
    expect(m.page.text()).toContain("Click-through is on: clicks go to the window underneath. Turn it off with");

    await act(async () => {
      m.page.core.event("meeting:detected", { app: "a browser call" });
      await settle();
    });
    expect(m.page.text()).toContain("Meeting started? A browser is using your microphone.");
    await m.page.click("Start session");
    await act(() => settle(10));
    expect(m.page.core.emitted).toContainEqual({ event: "go:meeting", payload: { title: "" } });
    expect(m.page.core.called("show_main")).toHaveLength(1);
    expect(m.page.text()).not.toContain("Meeting started?");

    await act(async () => {
      m.page.core.event("meeting:detected", { app: "Zoom" });
      await settle();
    });
    expect(m.page.text()).toContain("Zoom is using your microphone.");
    await act(async () => {
      m.page.core.event("capture:state", { active: true, session_id: "voice:2", mic: true, system: false, started_at: 1 });
      await settle();
    });
    expect(m.page.text()).not.toContain("Zoom is using your microphone.");

    const press = async (init: KeyboardEventInit) =>
      act(async () => {
        root().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ctrlKey: true, ...init }));
        await settle(10);
      });
    await press({ key: "Enter" });
    expect(m.requests).toHaveLength(0);
    await press({ key: "L", shiftKey: true });
    expect(m.page.text()).toContain("Long screenshot: 1 part.");
    await press({ key: "Enter", shiftKey: true });
    expect(m.page.core.called("screenshot_capture")).toHaveLength(2);
    expect(m.requests).toHaveLength(1);
  });
});
