// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Doc } from "../src/bridge/types";
import { Dashboard } from "../src/views/dashboard/Dashboard";
import { dashboardRows, filterRows, interviewRow, meetingRow, setupNotice, type Row } from "../src/views/dashboard/rows";
import type { ViewId } from "../src/views/shell/nav";
import { IDLE, mountPage } from "./shellPage";

const doc = <T,>(collection: string, id: string, data: T): Doc<T> => ({ id, collection, data, created_at: 0, updated_at: 0 });
const MIN = 60_000;

describe("rows", () => {
  it.each([
    ["running, however old", { title: "Sync", started_at: 1, ended_at: 9 * MIN }, "m1", { sub: "Capturing now", duration: "—", state: "live" }],
    ["with a summary", { title: "Sync", started_at: 0, ended_at: 3 * MIN + 5000, summary: "…" }, null, { sub: "Summary ready", duration: "03m 05s", state: "ended" }],
    ["transcript only", { title: "Sync", started_at: 0, ended_at: 61 * MIN }, "other", { sub: "Transcript", duration: "1h 01m", state: "ended" }],
  ])("a meeting %s", (_name, data, live, expected) => {
    expect(meetingRow(doc("meetings", "m1", data), live)).toMatchObject({ kind: "meeting", title: "Sync", score: "—", ...expected });
  });

  it.each([
    ["with a role and a score", { category: "Behavioural", role: "Staff engineer", turns: [1, 2], overall: 7.26, started_at: 0, ended_at: 2 * MIN }, { title: "Behavioural interview", sub: "Staff engineer", score: "7.3 / 10", state: "ended", duration: "02m 00s" }],
    ["unfinished, one turn", { category: "System design", role: "", turns: [1], started_at: 0 }, { sub: "1 question answered", score: "—", state: "open", duration: "—" }],
    ["no turns", { category: "Coding", turns: [], started_at: 0, ended_at: MIN, overall: 10 }, { sub: "0 questions answered", score: "10.0 / 10" }],
  ])("a mock interview %s", (_name, data, expected) => {
    expect(interviewRow(doc("interviews", "i1", data))).toMatchObject({ kind: "mock", ...expected });
  });

  it("sorts both kinds by start, newest first, and filters by tab and query", () => {
    const rows = dashboardRows(
      [doc("meetings", "a", { title: "Planning", started_at: 10 }), doc("meetings", "b", { title: "Retro", started_at: 30, summary: "s" })],
      [doc("interviews", "c", { category: "Coding", role: "Backend", started_at: 20 })],
      null,
    );
    const ids = (list: Row[]) => list.map((r) => r.id);
    expect(ids(rows)).toEqual(["b", "c", "a"]);
    expect(ids(filterRows(rows, "mock", ""))).toEqual(["c"]);
    expect(ids(filterRows(rows, "meeting", ""))).toEqual(["b", "a"]);
    // Title and sub-line, joined by a blank, trimmed and case-insensitive.
    expect(ids(filterRows(rows, "all", "  RETRO summary "))).toEqual(["b"]);
    expect(ids(filterRows(rows, "all", "interview backend"))).toEqual(["c"]);
    expect(ids(filterRows(rows, "meeting", "backend"))).toEqual([]);
  });

  it.each([
    [true, true, null],
    [false, true, "Setup needed: add an API key for your AI provider."],
    [true, false, "Setup needed: download a speech model for transcription."],
    [false, false, "Setup needed: add an API key for your AI provider and download a speech model for transcription."],
  ])("key %s and model %s give the notice %j", (key, model, text) => expect(setupNotice(key, model)).toBe(text));
});

const meetings = [
  doc("meetings", "m-old", { title: "Old call", started_at: 1000, ended_at: 2000 }),
  doc("meetings", "live-1", { title: "Standup", started_at: 10 }),
];
const interviews = [doc("interviews", "i1", { category: "Coding", role: "", turns: [], started_at: 5000 })];

async function dashboard(handlers = {}) {
  const visits: Array<[ViewId, string | undefined]> = [];
  const p = await mountPage(<Dashboard navigate={(v, a) => visits.push([v, a])} />, {
    doc_list: (a) => (a.collection === "meetings" ? meetings : interviews),
    ...handlers,
  });
  const rowTexts = () => Array.from(p.el.querySelectorAll("tbody tr")).map((r) => (r as HTMLElement).textContent);
  return { ...p, visits, rowTexts };
}

describe("dashboard", () => {
  it("groups the running meeting under Active sessions and opens each kind of row", async () => {
    const p = await dashboard({
      capture_status: () => ({ ...IDLE, active: true, session_id: "live-1", started_at: 10 }),
      seg_list: () => [],
    });
    const rows = p.rowTexts();
    expect(rows[0]).toBe("Active sessions 1");
    expect(rows[1]).toMatch(/^StandupCapturing nowMeeting——.*LiveJoin session$/);
    expect(rows[2]).toBe("Past sessions 2");
    expect(rows[3]).toMatch(/^Coding interview0 questions answeredMock——.*Not finishedView feedback$/);
    expect(rows[4]).toMatch(/^Old callTranscriptMeeting00m 01s—.*EndedView transcript$/);
    expect(p.text()).toContain("3 Sessions");

    await p.click("Join session");
    await p.click("View feedback");
    await p.click("View transcript");
    await p.click("Create session");
    await p.click("Mock interview");
    expect(p.visits).toEqual([["meeting", undefined], ["interviews", "i1"], ["meetings", "m-old"], ["meeting", undefined], ["interview", undefined]]);
    p.unmount();
  });

  it("has no Active group without a running meeting, and says when the search finds nothing", async () => {
    const p = await dashboard();
    expect(p.rowTexts()[0]).toBe("Past sessions 3");
    await p.click("Mock");
    expect(p.text()).toContain("1 Session");
    await p.type(p.el.querySelector("input[type=search]") as HTMLInputElement, "nothing like it");
    expect(p.rowTexts()).toEqual(["Past sessions 0", "No sessions match your search."]);
    p.unmount();
  });

  it("shows the empty state when nothing is stored, and the setup notice for what is missing", async () => {
    const p = await dashboard({ doc_list: () => [], key_status: () => false, model_list: () => [{ name: "base.en", size_mb: 1, installed: false }] });
    expect(p.text()).toContain("No sessions yet");
    expect(p.text()).toContain("Create a session to transcribe a meeting and get answers while it runs.");
    expect(p.has("table")).toBe(false);
    expect(p.el.querySelector(".setup-notice")?.textContent).toBe(
      "Setup needed: add an API key for your AI provider and download a speech model for transcription. Open Settings",
    );
    await p.click("Open Settings");
    expect(p.visits).toEqual([["settings", undefined]]);
    p.unmount();
  });

  it("counts the checks as passed until they answer, and asks again when the chosen model changes", async () => {
    let answer: (v: unknown) => void = () => {};
    const p = await dashboard({ model_list: () => new Promise((r) => (answer = r)) });
    expect(p.has(".setup-notice")).toBe(false);
    answer([{ name: "small", size_mb: 1, installed: true }]);
    await p.settle();
    expect(p.text()).toContain("download a speech model");
    const calls = p.core.called("model_list").length;
    await p.deps.settings.save({ ...p.deps.settings.current()!, whisper_model: "small" });
    await p.settle();
    expect(p.core.called("model_list").length).toBe(calls + 1);
    answer([{ name: "small", size_mb: 1, installed: true }]);
    await p.settle();
    expect(p.has(".setup-notice")).toBe(false);
    p.unmount();
  });
});
