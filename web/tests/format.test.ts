import { describe, expect, it } from "vitest";
import {
  CUT_OFF,
  NO_STRUCTURED_DATA,
  dateLabel,
  dateTimeLabel,
  duration,
  elapsed,
  extractJson,
  meterWidth,
  transcriptText,
  uptime,
} from "../src/format";

describe("elapsed", () => {
  it.each([
    [0, "00:00"],
    [-5000, "00:00"],
    [999, "00:00"],
    [307_000, "05:07"],
    [3_599_999, "59:59"],
    [3_600_000, "1:00:00"],
    [3_723_000, "1:02:03"],
    [36_000_000, "10:00:00"],
  ])("%d ms is %s", (ms, text) => expect(elapsed(ms)).toBe(text));
});

describe("duration", () => {
  it.each([
    [1000, undefined, "—"],
    [1000, null, "—"],
    [1000, 0, "—"],
    [5000, 5000, "00m 00s"],
    [1000, 1000 + 185_000, "03m 05s"],
    [1000, 1000 + 3_725_000, "1h 02m"],
    [0, 36_000_000, "10h 00m"],
  ])("from %d to %s is %s", (start, end, text) => expect(duration(start, end)).toBe(text));
});

describe("uptime", () => {
  it.each([
    [0, "0 s"],
    [59, "59 s"],
    [60, "1 min"],
    [3599, "59 min"],
    [3600, "1 h 0 min"],
    [90_061, "25 h 1 min"],
  ])("%d s is %s", (s, text) => expect(uptime(s)).toBe(text));
});

describe("date labels", () => {
  // The tests run in UTC.
  const t = Date.UTC(2026, 2, 5, 14, 7, 30);

  it("writes a short local date and time", () => {
    expect(dateTimeLabel(t, "en-US")).toBe("Mar 5, 2:07 PM");
    expect(dateTimeLabel(t, "de-DE")).toBe("5. März, 14:07");
  });

  it.each([
    ["earlier the same day", Date.UTC(2026, 2, 5, 0, 0, 0), "Today"],
    ["later the same day", Date.UTC(2026, 2, 5, 23, 59, 59), "Today"],
    ["the day before", Date.UTC(2026, 2, 4, 23, 59, 59), "4 Mar"],
    ["a year earlier", Date.UTC(2025, 2, 5, 12, 0, 0), "5 Mar"],
  ])("a time %s shows %s", (_when, ms, text) => expect(dateLabel(ms, t, "en-GB")).toBe(text));
});

describe("transcript text", () => {
  it("writes one line per segment in the given order", () => {
    const segments = [
      { start_ms: 65_000, speaker: "Others", text: "How did the launch go?" },
      { start_ms: 3_600_000, speaker: "You", text: "Well." },
      { start_ms: 1_000, speaker: "You", text: "Earlier" },
    ];
    expect(transcriptText(segments)).toBe(
      "[01:05] Others: How did the launch go?\n[1:00:00] You: Well.\n[00:01] You: Earlier",
    );
    expect(transcriptText([])).toBe("");
  });
});

describe("meter width", () => {
  it.each([
    [0, 0],
    [-1, 0],
    [Number.NaN, 0],
    [0.002, 0],
    [0.01, 35],
    [0.1, 85],
    [0.2, 100],
    [0.5, 100],
  ])("level %d is %d %", (level, width) => expect(meterWidth(level)).toBeCloseTo(width, 6));

  it("is small but not zero just above the floor", () => {
    expect(meterWidth(0.00201)).toBeGreaterThan(0);
    expect(meterWidth(0.00201)).toBeLessThan(1);
  });
});

describe("JSON extraction", () => {
  it.each<[string, string, unknown]>([
    [
      "an introduction and a fence around an object whose string holds a brace",
      'Here you go:\n```json\n{"summary": "uses } and { freely", "skills": ["go"]}\n```\nDone.',
      { summary: "uses } and { freely", skills: ["go"] },
    ],
    [
      "an object holding an array with a nested object",
      '{"a": [1, {"b": {"c": [2]}}], "d": "]"} trailing',
      { a: [1, { b: { c: [2] } }], d: "]" },
    ],
    ["an array that comes before any object", 'List: ["x", {"y": 1}] and {"z": 2}', ["x", { y: 1 }]],
    ["an escaped quote inside a string", '{"q": "say \\"}\\" now"}', { q: 'say "}" now' }],
    ["a backslash at the end of a string", '{"p": "C:\\\\"} ok', { p: "C:\\" }],
  ])("returns the value for %s", (_what, text, value) => expect(extractJson(text)).toEqual(value));

  it.each([
    ["no bracket at all", "I could not do that.", NO_STRUCTURED_DATA],
    ["an array that never closes", 'Questions:\n["one", "two",', CUT_OFF],
    ["a string that never ends", '{"a": "}}}', CUT_OFF],
  ])("fails on %s", (_what, text, message) => expect(() => extractJson(text)).toThrow(message));

  it("passes the parser's failure on", () => {
    expect(() => extractJson("{'single': 1}")).toThrow(SyntaxError);
  });
});
