// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CaptureOptions } from "../src/bridge/types";
import { createCaptureStore } from "../src/stores";
import { MeetingCopilot, TranscriptView, watchMeetingEnd } from "../src/views/copilot";
import { docTable } from "./copilotDocs";
import { fakeCore, settle } from "./fakeCore";
import { IDLE, mountPage } from "./shellPage";

const ACTIVE = (id: string, fields = {}) => ({ active: true, session_id: id, mic: true, system: true, started_at: 1, ...fields });

/** A core whose capture_start and capture_stop report the new state as the core does. */
function meetingCore(over: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const table = docTable();
  let emit: (status: unknown) => void = () => {};
  const handlers = {
    ...table.handlers,
    capture_start: (a: Record<string, unknown>) => {
      const o = a.options as CaptureOptions;
      const s = ACTIVE(o.session_id, { mic: o.mic, system: o.system });
      setTimeout(() => emit(s), 0);
      return s;
    },
    capture_stop: () => {
      setTimeout(() => emit(IDLE), 0);
      return IDLE;
    },
    seg_list: () => [],
    seg_bookmark: () => null,
    open_privacy_settings: () => null,
    ...over,
  };
  return { table, handlers, bind: (fn: (s: unknown) => void) => (emit = fn) };
}

async function mountCopilot(
  over: Record<string, (a: Record<string, unknown>) => unknown> = {},
  title = "",
  seed: (t: ReturnType<typeof docTable>) => void = () => {},
) {
  const m = meetingCore(over);
  seed(m.table);
  const navigate = vi.fn();
  const page = await mountPage(<MeetingCopilot navigate={navigate} title={title} />, m.handlers);
  m.bind((s) => page.core.event("capture:state", s));
  const consent = () =>
    [...page.el.querySelectorAll("label")].find((l) => l.textContent?.startsWith("I have informed"))!.querySelector("input")!;
  const toggle = (labelStart: string) =>
    page.click([...page.el.querySelectorAll("label")].find((l) => l.textContent?.startsWith(labelStart))!.querySelector("input")!);
  return { ...m, page, navigate, consent, toggle };
}

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = "";
});

describe("meeting copilot", () => {
  it("keeps Start disabled until consent, with both sources off, and during a voice question", async () => {
    const c = await mountCopilot();
    const start = () => c.page.button("Start capture");
    expect(start().disabled).toBe(true);
    await c.page.click(c.consent());
    expect(start().disabled).toBe(false);
    await c.toggle("Microphone");
    await c.toggle("System audio");
    expect(start().disabled).toBe(true);
    await c.toggle("Microphone");
    expect(start().disabled).toBe(false);
    await act(async () => {
      c.page.core.event("capture:state", ACTIVE("voice:1", { system: false }));
      await settle();
    });
    expect(c.page.text()).toContain("Meeting Copilot");
    expect(start().disabled).toBe(true);
  });

  it("starts with the record first, goes live, and saves with ended_at on Stop and save", async () => {
    const d = await mountCopilot({}, "", (t) => {
      t.put("documents", "d1", { title: "Agenda" });
      t.put("documents", "d2", { title: "Budget" });
    });
    const c = d;
    // Unticking drops a document; ticking it again puts it last.
    await d.toggle("Budget");
    await d.toggle("Agenda");
    await d.toggle("Budget");
    await d.toggle("Budget");
    await d.page.click(d.consent());
    await d.page.click("Start capture");

    const start = d.page.core.called("capture_start")[0]!.args.options as CaptureOptions;
    const record = c.table.stored("meetings", start.session_id)!;
    expect(start).toMatchObject({ mic: true, system: true, persist: true, consent: true });
    expect(record.title).toMatch(/^Meeting, \S/);
    expect(record.documents).toEqual(["d1", "d2"]);
    expect(record.ended_at).toBeUndefined();
    const putBeforeStart = d.page.core.calls.findIndex((x) => x.cmd === "doc_put");
    expect(putBeforeStart).toBeLessThan(d.page.core.calls.findIndex((x) => x.cmd === "capture_start"));

    expect(d.page.text()).toContain("Meeting in progress");
    expect(d.page.text()).toContain("Capturing microphone and system audio. Transcribed on this computer.");
    expect(d.page.text()).toContain("Listening. Speech appears here a moment after each pause.");

    await d.page.click("Stop and save");
    expect(typeof c.table.stored("meetings", start.session_id)!.ended_at).toBe("number");
    expect(d.page.text()).toContain("Meeting saved.");
    expect(d.consent().checked).toBe(false);
    await d.page.click("Open meeting");
    expect(d.navigate).toHaveBeenCalledWith("meetings", start.session_id);
  });

  it("returns to the form, consent kept and no saved notice, when the meeting is stopped elsewhere", async () => {
    const c = await mountCopilot({}, "Review");
    await c.page.click(c.consent());
    await c.page.click("Start capture");
    expect(c.page.text()).toContain("Meeting in progress");
    await act(async () => {
      c.page.core.event("capture:state", IDLE);
      await settle();
    });
    expect(c.page.text()).toContain("New meeting");
    expect(c.page.text()).not.toContain("Meeting saved.");
    expect(c.consent().checked).toBe(true);
    expect((c.page.el.querySelector("input[placeholder='Weekly sync']") as HTMLInputElement).value).toBe("Review");
  });

  it("removes the record and keeps the form when the capture does not start", async () => {
    const c = await mountCopilot({ capture_start: () => Promise.reject("Consent is required.") }, "Standup");
    await c.page.click(c.consent());
    await c.page.click("Start capture");
    expect(c.table.ids("meetings")).toEqual([]);
    expect(c.page.text()).toContain("Consent is required.");
    expect(c.consent().checked).toBe(true);
    expect((c.page.el.querySelector("input[placeholder='Weekly sync']") as HTMLInputElement).value).toBe("Standup");
  });

  it("offers Settings when the chosen speech model is missing", async () => {
    const c = await mountCopilot({ model_list: () => [{ name: "base.en", size_mb: 1, installed: false }] });
    expect(c.page.text()).toContain("No speech model is installed yet.");
    await c.page.click("Open Settings");
    expect(c.navigate).toHaveBeenCalledWith("settings");
  });
});

describe("meeting end", () => {
  it.each([
    ["stopped elsewhere", undefined, "number"],
    ["already stamped", 42, 42],
  ])("stamps ended_at once when a meeting's capture stops (%s)", async (_, ended, expected) => {
    const table = docTable();
    table.put("meetings", "m1", { title: "T", started_at: 1, documents: [], ...(ended ? { ended_at: ended } : {}) });
    const core = fakeCore({ ...table.handlers, capture_status: () => ACTIVE("m1"), seg_list: () => [] });
    const w = core.window("main");
    const capture = createCaptureStore(w.api, w.bridge);
    await capture.load();
    const stop = watchMeetingEnd(w.api, capture, (e) => {
      throw e;
    });
    core.event("capture:state", IDLE);
    core.event("capture:state", IDLE);
    await settle();
    stop();
    const v = table.stored("meetings", "m1")!.ended_at;
    expect(expected === "number" ? typeof v : v).toBe(expected);
    expect(core.called("doc_put").length).toBe(ended ? 0 : 1);
  });

  it("drops the previous meeting's lines as soon as a new meeting starts", async () => {
    let release: () => void = () => {};
    const core = fakeCore({
      capture_status: () => ACTIVE("a"),
      doc_get: () => null,
      seg_list: (a) =>
        a.sessionId === "a"
          ? [{ id: 1, session_id: "a", speaker: "You", text: "old", start_ms: 0, end_ms: 1, bookmarked: false }]
          : new Promise((r) => (release = () => r([{ id: 3, session_id: "b", speaker: "You", text: "stored", start_ms: 0, end_ms: 1 }]))),
    });
    const w = core.window("main");
    const capture = createCaptureStore(w.api, w.bridge);
    await capture.load();
    await settle();
    expect(capture.current().segments.map((s) => s.text)).toEqual(["old"]);
    core.event("capture:state", ACTIVE("b"));
    await settle();
    expect(capture.current().segments).toEqual([]);
    core.event("transcript:segment", { id: 4, session_id: "b", speaker: "Others", text: "new", start_ms: 5, end_ms: 6 });
    await settle();
    release();
    await settle();
    expect(capture.current().segments.map((s) => s.text)).toEqual(["stored", "new"]);
  });
});

describe("transcript view", () => {
  const segs = [
    { id: 5, session_id: "m", speaker: "You", text: "hello", start_ms: 65_000, end_ms: 1, bookmarked: true },
    { id: -1, session_id: "m", speaker: "Others", text: "unstored", start_ms: 70_000, end_ms: 1 },
    { id: 6, session_id: "m", speaker: "Others", text: "there", start_ms: 80_000, end_ms: 1 },
  ];

  it("shows stars only on stored lines and reports a bookmark only after the core took it", async () => {
    const onBookmark = vi.fn();
    let fail = false;
    const page = await mountPage(<TranscriptView segments={segs} onBookmark={onBookmark} />, {
      seg_bookmark: () => (fail ? Promise.reject("disk full") : null),
    });
    const stars = [...page.el.querySelectorAll("button.star")];
    expect(stars.map((s) => s.getAttribute("aria-label"))).toEqual(["Remove bookmark", "Bookmark this moment"]);
    expect(page.text()).toContain("01:05");
    await page.click(stars[1]!);
    expect(page.core.called("seg_bookmark")[0]!.args).toEqual({ id: 6, on: true });
    expect(onBookmark).toHaveBeenCalledWith(6, true);
    fail = true;
    const reported: unknown[] = [];
    const onRejection = (e: unknown) => reported.push(e);
    process.on("unhandledRejection", onRejection);
    await page.click(stars[0]!);
    await settle();
    process.off("unhandledRejection", onRejection);
    expect(onBookmark).toHaveBeenCalledTimes(1);
    expect(String(reported[0])).toContain("disk full");
  });

  it("shows the empty text without segments", async () => {
    const page = await mountPage(<TranscriptView segments={[]} />);
    expect(page.text()).toBe("Nothing transcribed yet.");
  });
});
