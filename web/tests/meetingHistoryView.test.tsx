// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Segment } from "../src/bridge/types";
import { InterviewHistoryView, MeetingHistoryView } from "../src/views/history";
import { aiStreams, recordCore, renderWith, services } from "./chatServices";
import { button, click, flush, type, wait } from "./dom";

const seg = (id: number, session_id: string, text: string): Segment => ({
  id,
  session_id,
  speaker: "You",
  text,
  start_ms: id * 1000,
  end_ms: id * 1000 + 10,
  bookmarked: false,
});

async function setup(options: { capturing?: string; openId?: string } = {}) {
  const { streams, ai_stream } = aiStreams();
  const segments = [seg(1, "m1", "budget talk"), seg(2, "m1", "more budget"), seg(3, "m1", "lunch"), seg(4, "m2", "budget too"), seg(5, "gone", "budget")];
  const rc = recordCore({
    capture_status: () => ({ active: !!options.capturing, session_id: options.capturing ?? "", mic: true, system: false, started_at: 1 }),
    seg_list: (a) => segments.filter((s) => s.session_id === a.sessionId),
    seg_search: (a) => segments.filter((s) => s.text.includes(String(a.query))),
    doc_search: (a) => (String(a.query) === "budget" ? [{ id: "m3", collection: "meetings", data: {}, created_at: 1, updated_at: 1 }] : []),
    ai_stream,
    meeting_delete: () => null,
  });
  rc.put("meetings", "m1", { title: "Plan", started_at: 1_700_000_000_000, documents: [], summary: "Old notes" });
  rc.put("meetings", "m2", { title: "Retro", started_at: 1_700_000_100_000, documents: [] });
  rc.put("meetings", "m3", { title: "Budget review", started_at: 1_700_000_200_000, documents: [] });
  const svc = await services(rc.core);
  const view = await renderWith(svc, <MeetingHistoryView openId={options.openId} />);
  await flush();
  const root = view.container;
  return {
    ...rc,
    svc,
    root,
    streams,
    rows: () => [...root.querySelectorAll(".item")].map((r) => r.textContent ?? ""),
    search: () => root.querySelector('input[type="search"]'),
    alert: () => root.querySelector('[role="alert"]')?.textContent ?? "",
  };
}

describe("meeting history", () => {
  it("searches after a pause, counts transcript matches and ignores segments without a meeting", async () => {
    const t = await setup();
    await type(t.search(), "bud");
    await type(t.search(), "");
    await wait(250);
    expect(t.core.called("seg_search")).toHaveLength(0);
    expect(t.rows()).toHaveLength(3);

    await type(t.search(), "budget");
    await wait(250);
    await flush();
    expect(t.core.called("seg_search")).toHaveLength(1);
    const rows = t.rows();
    expect(rows).toHaveLength(3);
    expect(rows.find((r) => r.startsWith("Plan"))).toMatch(/ · 2 transcript matches$/);
    expect(rows.find((r) => r.startsWith("Retro"))).toMatch(/ · 1 transcript match$/);
    expect(rows.find((r) => r.startsWith("Budget review"))).not.toMatch(/match/);

    await type(t.search(), "nothing");
    await wait(250);
    await flush();
    expect(t.root.textContent).toContain("No matches.");
  });

  it("a streamed summary is saved onto the record as stored then, keeping an end time written meanwhile", async () => {
    const t = await setup({ openId: "m1" });
    await click(button(t.root, "Regenerate"));
    await flush();
    t.core.event("ai:delta", { request_id: t.streams[0]!.request.request_id, text: "## Deci" });
    await flush();
    expect(t.root.querySelector(".meeting-detail .pane-body")?.textContent).toContain("Deci");
    expect(button(t.root, "Generating…").disabled).toBe(true);
    // The capture ends while the summary streams.
    t.put("meetings", "m1", { ...(t.stored("meetings", "m1") as object), ended_at: 1_700_000_900_000 });
    t.streams[0]!.resolve({ text: "## Decisions\n- ship", model: "m", input_tokens: 1, output_tokens: 1 });
    await flush();
    expect(t.stored("meetings", "m1")).toMatchObject({ title: "Plan", summary: "## Decisions\n- ship", ended_at: 1_700_000_900_000 });
    expect(t.rows()[0]).toContain("Plan");

    await click(button(t.root, "Edit"));
    t.put("meetings", "m1", { ...(t.stored("meetings", "m1") as object), documents: ["d1"] });
    await type(t.root.querySelector("textarea"), "edited");
    await click(button(t.root, "Save edits"));
    await flush();
    expect(t.stored("meetings", "m1")).toMatchObject({ summary: "edited", ended_at: 1_700_000_900_000, documents: ["d1"] });
  });

  it("a failed generation shows the error and the earlier summary again", async () => {
    const t = await setup({ openId: "m1" });
    await click(button(t.root, "Regenerate"));
    await flush();
    t.core.event("ai:delta", { request_id: t.streams[0]!.request.request_id, text: "half" });
    await flush();
    t.streams[0]!.reject("The AI provider is busy.");
    await flush();
    expect(t.alert()).toBe("The AI provider is busy.");
    expect(t.root.querySelector(".meeting-detail .pane-body")?.textContent).toContain("Old notes");
  });

  it("exports the whole transcript through the save dialog; a meeting without one cannot be summarised", async () => {
    const t = await setup({ openId: "m1" });
    t.core.handlers.save_text_file = () => true;
    await click(button(t.root, "Export"));
    await flush();
    const [call] = t.core.called("save_text_file");
    expect(call!.args.fileName).toBe("Plan.md");
    expect(call!.args.contents).toMatch(/\n\nOld notes\n\n## Transcript\n\n\[00:01\] You: budget talk\n\[00:02\] You: more budget\n\[00:03\] You: lunch\n$/);

    await click([...t.root.querySelectorAll(".item")].find((r) => r.textContent?.startsWith("Budget review")));
    await flush();
    await click(button(t.root, "Generate summary"));
    expect(t.alert()).toBe("This meeting has no transcript to summarize.");
  });

  it("the meeting being captured cannot be deleted; another one goes after Yes", async () => {
    const t = await setup({ capturing: "m1", openId: "m1" });
    expect(button(t.root, "Delete").disabled).toBe(true);
    await click([...t.root.querySelectorAll(".item")].find((r) => r.textContent?.startsWith("Retro")));
    await flush();
    t.svc.dialogAnswer.yes = false;
    await click(button(t.root, "Delete"));
    await flush();
    expect(t.core.called("meeting_delete")).toHaveLength(0);
    t.svc.dialogAnswer.yes = true;
    t.core.handlers.meeting_delete = (a) => void t.core.handlers.doc_delete!({ collection: "meetings", id: a.id }, "main");
    await click(button(t.root, "Delete"));
    await flush();
    expect(t.core.called("meeting_delete").map((c) => c.args.id)).toEqual(["m2"]);
    expect(t.svc.ops.at(-1)!.args.title).toBe('Delete "Retro"?');
    expect(t.rows()).toHaveLength(2);
    expect(t.root.textContent).toContain("Select a meeting.");
  });
});

describe("interview history", () => {
  it("rows show scores only when stored; an unfinished session says so; no selection shows the overview", async () => {
    const rc = recordCore();
    const scores = { accuracy: 7, depth: 6, communication: 8, structure: 5, confidence: 9 };
    rc.put("interviews", "a", { category: "HR", role: "", started_at: 1, turns: [{ question: "Why?", answer: "Because" }] });
    rc.put("interviews", "b", {
      category: "Technical",
      role: "SRE",
      started_at: 2,
      turns: [{ question: "Paging?", answer: "Rotas", evaluation: { scores, feedback: "Good", improved_answer: "**Better**" } }],
      scores,
      overall: 7,
      ended_at: 3,
    });
    const svc = await services(rc.core);
    const { container: root } = await renderWith(svc, <InterviewHistoryView />);
    await flush();
    const rows = [...root.querySelectorAll(".item")].map((r) => r.textContent ?? "");
    expect(rows[0]).toMatch(/^Technical · SRE.* · 7\.0 \/ 10$/);
    expect(rows[1]).not.toMatch(/\/ 10/);
    expect(root.textContent).toContain("Average of your last 1 of 1 scored sessions");
    expect(root.querySelector('[role="img"]')?.getAttribute("aria-label")).toBe("Overall score per session, oldest to newest");

    await click(root.querySelectorAll(".item")[1]);
    expect(root.textContent).toContain("1 answered · not finished");
    await click(root.querySelectorAll(".item")[0]);
    expect(root.textContent).not.toContain("not finished");
    expect(root.querySelector(".card.tight .md")?.textContent).toBe("Better");
    await click(button(root, "Delete"));
    await flush();
    expect(rc.stored("interviews", "b")).toBeUndefined();
    expect(root.querySelectorAll(".item")).toHaveLength(1);
    expect(root.textContent).toContain("Finish a mock interview to see your performance here.");
  });
});
