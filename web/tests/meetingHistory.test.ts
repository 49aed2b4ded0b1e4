import { describe, expect, it } from "vitest";
import type { Segment } from "../src/bridge/types";
import { dateTimeLabel } from "../src/format/time";
import { exportFileName, matchTable, meetingMarkdown, rowLine, shownSegments } from "../src/views/history/meetings";

const seg = (id: number, text: string, extra: Partial<Segment> = {}): Segment => ({
  id,
  session_id: "m1",
  speaker: "You",
  text,
  start_ms: id * 1000,
  end_ms: id * 1000 + 500,
  bookmarked: false,
  ...extra,
});

describe("meeting search", () => {
  it("counts transcript matches per meeting; a record match alone counts 0", () => {
    const table = matchTable([{ id: "a" }, { id: "b" }], [{ session_id: "a" }, { session_id: "a" }, { session_id: "a" }, { session_id: "c" }]);
    expect([...table]).toEqual([["a", 3], ["b", 0], ["c", 1]]);
  });

  it.each([
    [undefined, ""],
    [0, ""],
    [1, " · 1 transcript match"],
    [3, " · 3 transcript matches"],
  ])("a count of %j reads %j after the date", (count, tail) => {
    expect(rowLine(5_000, count)).toBe(dateTimeLabel(5_000) + tail);
  });

  it("the transcript tab follows the search, case-insensitively; the bookmarks tab ignores it", () => {
    const list = [seg(1, "Budget for Q3"), seg(2, "lunch", { bookmarked: true }), seg(3, "the BUDGET is fine")];
    expect(shownSegments(list, "transcript", "  budget ").map((s) => s.id)).toEqual([1, 3]);
    expect(shownSegments(list, "transcript", " ").map((s) => s.id)).toEqual([1, 2, 3]);
    expect(shownSegments(list, "bookmarks", "budget").map((s) => s.id)).toEqual([2]);
  });
});

describe("meeting export", () => {
  it.each([
    ["Q3/Q4: plan", "Q3-Q4- plan.md"],
    ["Weekly", "Weekly.md"],
    ["a:b/c:d", "a-b-c-d.md"],
  ])("%j is saved as %j", (title, file) => {
    expect(exportFileName(title)).toBe(file);
  });

  it("writes the title, date, summary and every transcript line", () => {
    const date = dateTimeLabel(1_700_000_000_000);
    expect(meetingMarkdown("Sync", 1_700_000_000_000, "- ship it", [seg(1, "hello"), seg(65, "bye", { speaker: "Them" })])).toBe(
      `# Sync\n\n${date}\n\n- ship it\n\n## Transcript\n\n[00:01] You: hello\n[01:05] Them: bye\n`,
    );
  });

  it("without a summary or segments it says so and ends after the heading", () => {
    const text = meetingMarkdown("Empty", 0, "", []);
    expect(text).toBe(`# Empty\n\n${dateTimeLabel(0)}\n\n_No summary generated._\n\n## Transcript\n\n\n`);
    expect(text.endsWith("## Transcript\n\n\n")).toBe(true);
  });
});
