import { describe, expect, it } from "vitest";
import { clampScore, evaluationOf, performanceSummary, scoresOfReply, sessionScores, type InterviewRecord, type Scores } from "../src/views/interview/scoring";
import { NOT_A_LIST, NO_QUESTIONS, interviewRecord, questionsOf } from "../src/views/interview/session";

const all = (v: number): Scores => ({ accuracy: v, depth: v, communication: v, structure: v, confidence: v });
const session = (overall: number | undefined, extra: Partial<InterviewRecord> = {}): InterviewRecord => ({
  category: "Technical",
  role: "",
  started_at: 1,
  turns: [],
  ...(overall === undefined ? {} : { scores: all(overall), overall }),
  ...extra,
});

describe("interview scores", () => {
  it.each([
    [12, 10],
    [-3, 0],
    ["7.5", 7.5],
    ["seven", 0],
    [undefined, 0],
    [null, 0],
    ["", 0],
    [Number.NaN, 0],
    [6.25, 6.25],
  ])("a score of %j counts as %j", (value, expected) => {
    expect(clampScore(value)).toBe(expected);
  });

  it("a reply without a scores object scores five zeros; a partial one zeroes the missing keys", () => {
    expect(scoresOfReply({ feedback: "x" })).toEqual(all(0));
    expect(scoresOfReply({ scores: { accuracy: 9, depth: "11" } })).toEqual({ ...all(0), accuracy: 9, depth: 10 });
  });

  it("an evaluation takes texts and lists leniently", () => {
    expect(evaluationOf({ scores: all(5), feedback: 3, strengths: ["a", 2], improvements: "not a list" })).toEqual({
      scores: all(5),
      feedback: "3",
      strengths: ["a", "2"],
      improvements: [],
      improved_answer: "",
    });
  });

  it("session scores average the evaluated turns only; a session without any has none", () => {
    const ev = (v: number) => ({ scores: all(v), feedback: "", strengths: [], improvements: [], improved_answer: "" });
    expect(sessionScores([{ question: "q", answer: "a", evaluation: ev(6) }, { question: "q", answer: "a" }, { question: "q", answer: "a", evaluation: ev(8) }]))
      .toEqual({ scores: all(7), overall: 7 });
    expect(sessionScores([{ question: "q", answer: "a" }])).toEqual({});
    const stored = interviewRecord({ category: "HR", role: "  lead ", started_at: 5, turns: [] });
    expect(stored).toEqual({ category: "HR", role: "lead", started_at: 5, turns: [] });
  });
});

describe("performance summary", () => {
  it("readiness is the rounded mean of the recent overalls times ten; unscored sessions do not count", () => {
    const p = performanceSummary([session(7.25), session(undefined), session(8)]);
    expect(p.sessions).toBe(2);
    expect(p.readiness).toBe(76);
    expect(p.history.map((r) => r.overall)).toEqual([8, 7.25]);
  });

  it("recent means use the five newest; the chart holds the twelve newest, oldest first", () => {
    const list = Array.from({ length: 15 }, (_, i) => session(10 - i * 0.5)); // newest first
    const p = performanceSummary(list);
    expect(p.sessions).toBe(15);
    expect(p.recent).toHaveLength(5);
    expect(p.readiness).toBe(90);
    expect(p.history.map((r) => r.overall)).toEqual(list.slice(0, 12).reverse().map((r) => r.overall));
  });

  it("the two weakest skills come lowest first, ties in skill order; improvements stop at six", () => {
    const turn = (improvements: string[]) => ({
      question: "q",
      answer: "a",
      evaluation: { scores: all(5), feedback: "", strengths: [], improvements, improved_answer: "" },
    });
    const scores = { accuracy: 8, depth: 4, communication: 9, structure: 4, confidence: 3 };
    const p = performanceSummary([
      session(undefined, { scores: { ...scores }, overall: 5.6, turns: [turn(["a", "b", "c"]), { question: "q", answer: "x" }, turn(["d"])] }),
      session(undefined, { scores: { ...scores, accuracy: 7 }, overall: 5.4, turns: [turn(["e", "f", "g"])] }),
    ]);
    expect(p.weakest).toEqual(["confidence", "depth"]);
    expect(p.improvements).toEqual(["a", "b", "c", "d", "e", "f"]);
    expect(performanceSummary([session(undefined, { scores: { ...all(5), structure: 2, depth: 2 }, overall: 4 })]).weakest).toEqual(["depth", "structure"]);
  });

  it("no scored session gives no readiness and no means", () => {
    const p = performanceSummary([session(undefined)]);
    expect(p.readiness).toBeUndefined();
    expect(p.skillMeans).toBeUndefined();
  });
});

describe("questions of a reply", () => {
  it.each([
    [["1", "2", "3", "4", "5", "6", "7"], 5, ["1", "2", "3", "4", "5"]],
    [["one", "two"], 5, ["one", "two"]],
    [["", "  ", 42, null, "last"], 3, ["42", "last"]],
  ])("%j asked %i → %j", (data, count, expected) => {
    expect(questionsOf(data, count)).toEqual(expected);
  });

  it.each([
    [{ questions: ["q"] }, NOT_A_LIST],
    ["q", NOT_A_LIST],
    [[], NO_QUESTIONS],
    [["", " "], NO_QUESTIONS],
  ])("%j fails with %j", (data, message) => {
    expect(() => questionsOf(data, 5)).toThrow(message);
  });
});
