// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { NO_STRUCTURED_DATA } from "../src/format/extractJson";
import { InterviewView } from "../src/views/interview";
import { aiStreams, recordCore, renderWith, services } from "./chatServices";
import { button, click, flush, type } from "./dom";

const evaluation = (v: number) =>
  JSON.stringify({
    scores: { accuracy: v, depth: v, communication: v, structure: v, confidence: v },
    feedback: "Clear.",
    strengths: ["Concrete"],
    improvements: ["Shorter"],
    improved_answer: "**Better** answer",
  });

async function setup(docs: Record<string, Record<string, unknown>> = {}) {
  const { streams, ai_stream } = aiStreams();
  let active = false;
  let voiceSession = "";
  const status = () => ({ active, session_id: active ? "voice:x" : "", mic: active, system: false, started_at: 0 });
  const rc = recordCore({
    ai_stream,
    tts_speak: () => null,
    tts_stop: () => null,
    capture_start: (a) => {
      voiceSession = String((a.options as { session_id: string }).session_id);
      active = true;
      return status();
    },
    capture_stop: () => {
      active = false;
      return status();
    },
  });
  for (const [key, data] of Object.entries(docs)) {
    const [c, id] = key.split("/");
    rc.put(c!, id!, data);
  }
  const svc = await services(rc.core);
  const navigate = vi.fn();
  const view = await renderWith(svc, <InterviewView navigate={navigate} />);
  await flush();
  const root = view.container;
  const reply = async (text: string, i = streams.length - 1) => {
    streams[i]!.resolve({ text, model: "m", input_tokens: 1, output_tokens: 1 });
    await flush();
  };
  const answer = async (text: string) => {
    await type(root.querySelector("textarea"), text);
    await click(button(root, "Submit answer"));
  };
  /** What the recogniser heard during the voice answer being recorded. */
  const hear = (text: string, id: number) =>
    rc.core.event("transcript:segment", { id, session_id: voiceSession, speaker: "You", text, start_ms: id, end_ms: id + 1 });
  return { ...rc, svc, root, unmount: view.unmount, streams, navigate, reply, answer, hear, text: () => root.textContent ?? "" };
}

describe("interview coach", () => {
  it("runs three questions to scored feedback and stores the finished session", async () => {
    const t = await setup();
    await click(button(t.root, "Start interview"));
    expect(t.text()).toContain("Preparing questions…");
    expect(t.streams[0]!.request.messages[0]!.content).toBe("Write the questions.");
    await t.reply('```json\n["Q one", "Q two", "Q three", "Q four", "Q five", "Q six"]\n```');
    expect(t.text()).toContain("Question 1 of 5");
    expect(t.core.called("tts_speak").map((c) => c.args.text)).toEqual(["Q one"]);

    for (const [i, v] of [7, 8, 9].entries()) {
      await t.answer(`  answer ${i}  `);
      expect(t.streams.at(-1)!.request.messages[0]!.content).toContain(`<answer>\nanswer ${i}\n</answer>`);
      await t.reply(evaluation(v));
      expect(t.text()).toContain("Improved example answer");
      await click(button(t.root, "Next question"));
    }
    const [id] = [...new Set(t.core.called("doc_put").map((c) => c.args.id))];
    expect(t.stored("interviews", id as string)).toMatchObject({ turns: [{}, {}, {}], overall: 8 });
    expect(t.stored("interviews", id as string)).not.toHaveProperty("ended_at");
    // Two more questions would follow; End after three keeps the session with its end time.
    await click(button(t.root, "End session"));
    expect(t.text()).toContain("Technical · 3 questions answered");
    expect(t.text()).toContain("8.0 / 10");
    expect(t.stored("interviews", id as string)).toHaveProperty("ended_at");
    await click(button(t.root, "Review answers"));
    expect(t.navigate).toHaveBeenCalledWith("interviews", id);
  });

  it.each([
    ["no structured data", "I cannot help.", NO_STRUCTURED_DATA],
    ["an empty list", "[]", "No questions were generated. Try again."],
  ])("a questions reply with %s returns to set-up with its message", async (_, text, message) => {
    const t = await setup();
    await click(button(t.root, "Start interview"));
    await t.reply(text);
    expect(t.text()).toContain("Mock interview");
    expect(t.root.querySelector('[role="alert"]')?.textContent).toBe(message);
  });

  it("an evaluation that arrives after End leaves the ended record as it was stored", async () => {
    const t = await setup();
    await click(button(t.root, "Start interview"));
    await t.reply('["Q one", "Q two", "Q three"]');
    await t.answer("first");
    await t.reply(evaluation(6));
    await click(button(t.root, "Next question"));
    await t.answer("second");
    await click(button(t.root, "End session"));
    expect(t.text()).toContain("1 question answered");
    const id = t.core.called("doc_put").at(-1)!.args.id as string;
    const ended = t.stored("interviews", id);
    expect(ended).toMatchObject({ turns: [{ answer: "first" }], ended_at: expect.any(Number) });
    await t.reply(evaluation(9));
    expect(t.stored("interviews", id)).toEqual(ended);
    expect(t.text()).toContain("Session complete");
  });

  it("ending before any answer stores nothing and returns to set-up", async () => {
    const t = await setup();
    await click(button(t.root, "Start interview"));
    await t.reply('["Q one"]');
    await click(button(t.root, "End session"));
    expect(t.text()).toContain("Mock interview");
    expect(t.core.called("doc_put")).toHaveLength(0);
  });

  it.each([
    [["rotas", "and runbooks"], "typed rotas and runbooks", ""],
    [[], "typed", "No speech was heard. Check the microphone and try again."],
  ])("a spoken answer %j is added to what was typed", async (heard, expected, error) => {
    const t = await setup();
    await click(button(t.root, "Start interview"));
    await t.reply('["Q one"]');
    await type(t.root.querySelector("textarea"), "typed");
    await click(button(t.root, "Record more"));
    await flush();
    expect(t.core.called("tts_stop").length).toBeGreaterThan(0);
    expect(button(t.root, "Submit answer").disabled).toBe(true);
    heard.forEach((text, i) => t.hear(text, i + 1));
    await flush();
    await click(button(t.root, "Stop recording"));
    expect(t.text()).toContain("Transcribing…");
    // The stopped capture waits a moment for its last segment.
    await act(async () => new Promise((r) => setTimeout(r, 200)));
    await flush();
    expect((t.root.querySelector("textarea") as HTMLTextAreaElement).value).toBe(expected);
    expect(t.root.querySelector('[role="alert"]')?.textContent ?? "").toBe(error);
    if (heard.length === 0) return;
    await click(button(t.root, "Submit answer"));
    await flush();
    expect(t.streams.at(-1)!.request.system).toContain("The answer was spoken");
  });

  it("leaving the view while an answer is recorded stops the microphone", async () => {
    const t = await setup();
    await click(button(t.root, "Start interview"));
    await t.reply('["Q one"]');
    await click(button(t.root, "Record answer"));
    await flush();
    expect(t.core.called("capture_start")).toHaveLength(1);
    expect(button(t.root, "Stop recording")).toBeTruthy();
    t.unmount();
    await flush();
    expect(t.core.called("capture_stop")).toHaveLength(1);
    expect(t.core.called("tts_stop").length).toBeGreaterThan(0);
  });

  it("a new résumé drops the earlier analysis; personalised questions carry it", async () => {
    const t = await setup({ "resume/main": { filename: "old.pdf", text: "old words", analysis: { summary: "Old summary" } } });
    expect(t.text()).toContain("old.pdf · 2 words");
    expect(t.text()).toContain("Old summary");
    t.core.handlers.pick_and_extract = () => ({ name: "cv.docx", text: "Ada built the billing system" });
    await click(button(t.root, "Replace"));
    await flush();
    expect(t.stored("resume", "main")).toEqual({ filename: "cv.docx", text: "Ada built the billing system" });
    expect(t.text()).not.toContain("Old summary");
    expect(t.core.emitted.some((e) => e.event === "profile:changed")).toBe(true);
    await click(button(t.root, "Start interview"));
    await flush();
    expect(t.streams[0]!.request.messages[0]!.content).toContain("Ada built the billing system");
  });

  it("without a résumé the personalise switch shows off and disabled", async () => {
    const t = await setup();
    const sw = t.root.querySelector('input[role="switch"]') as HTMLInputElement;
    expect([sw.checked, sw.disabled]).toEqual([false, true]);
    expect(t.text()).toContain(" · upload one first");
  });
});
