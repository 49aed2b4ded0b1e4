import { describe, expect, it } from "vitest";
import type { CaptureStatus, TranscriptSegment } from "../src/bridge/types";
import { createCaptureStore, documentBlocks, insertSegment, type StoreSegment } from "../src/stores/capture";
import { deferred, fakeCore, settle, type Handler } from "./fakeCore";

const seg = (id: number, start_ms: number, session_id = "m1", text = `s${id}`): TranscriptSegment => ({
  id,
  session_id,
  speaker: "Them",
  text,
  start_ms,
  end_ms: start_ms + 500,
});

const status = (session_id: string, active = true): CaptureStatus => ({
  active,
  session_id,
  mic: true,
  system: !session_id.startsWith("voice:"),
  started_at: 1000,
});

const doc = (id: string, data: unknown) => ({ id, collection: "", data, created_at: 0, updated_at: 0 });

describe("segment insert", () => {
  const ids = (l: StoreSegment[]) => l.map((s) => s.id);
  it.each([
    ["in order", [seg(1, 0)], seg(2, 100), [1, 2]],
    ["earlier start", [seg(1, 0), seg(2, 500)], seg(3, 200), [1, 3, 2]],
    ["equal start keeps arrival order", [seg(1, 0), seg(2, 300)], seg(3, 300), [1, 2, 3]],
    ["mic and system interleave", [seg(1, 0, "m1"), seg(2, 900)], seg(3, 400), [1, 3, 2]],
  ])("%s", (_name, list, s, expected) => expect(ids(insertSegment(list, s))).toEqual(expected));

  it("returns the same list for an id already there", () => {
    const list = [seg(1, 0), seg(2, 100)];
    expect(insertSegment(list, { ...seg(2, 50), text: "other" })).toBe(list);
  });
});

describe("meeting documents as prompt blocks", () => {
  it("spends the 60,000-character budget in order and leaves out what does not fit", () => {
    const big = (c: string) => ({ title: c, text: c.repeat(50_000) });
    const out = documentBlocks([big("a"), null, big("b"), big("c")]);
    const blocks = out.split("\n</document>");
    expect(out.match(/<document title=/g)).toHaveLength(2);
    expect(blocks[0]).toBe(`<document title="a">\n${"a".repeat(50_000)}`);
    expect(blocks[1]).toBe(`\n<document title="b">\n${"b".repeat(10_000)}`);
    expect(out).not.toContain('title="c"');
  });

  it("writes double quotes of a title as single quotes", () => {
    expect(documentBlocks([{ title: 'The "Q3" plan', text: "x" }])).toBe(
      "<document title=\"The 'Q3' plan\">\nx\n</document>",
    );
  });
});

function setup(handlers: Record<string, Handler | undefined> = {}) {
  const core = fakeCore({
    capture_status: () => status("", false),
    seg_list: () => [],
    doc_get: () => null,
    ...handlers,
  });
  const w = core.window();
  const capture = createCaptureStore(w.api, w.bridge);
  return { core, capture, state: () => capture.current() };
}

const meetingDocs: Handler = (args) => {
  if (args.collection === "meetings" && args.id === "m1") return doc("m1", { documents: ["d1", "d2", "gone"] });
  if (args.collection === "documents" && args.id === "d1") return doc("d1", { title: "Agenda", text: "one" });
  if (args.collection === "documents" && args.id === "d2") return doc("d2", { title: "Notes", text: "two" });
  throw "no such record";
};

describe("capture store", () => {
  it("loads a running meeting at start: its segments and its documents in the meeting's order", async () => {
    const slowFirst = deferred();
    const t = setup({
      capture_status: () => status("m1"),
      seg_list: () => [{ ...seg(1, 0), bookmarked: true }],
      // The first document answers last; the blocks keep the meeting's order all the same.
      doc_get: async (args, w) => {
        if (args.id === "d1") await slowFirst.promise;
        return meetingDocs(args, w);
      },
    });
    const loading = t.capture.load();
    await settle();
    slowFirst.resolve(null);
    await loading;
    expect(t.capture.currentSession()).toBe("m1");
    expect(t.state().segments).toEqual([{ ...seg(1, 0), bookmarked: true }]);
    expect(t.state().docs).toBe(
      '<document title="Agenda">\none\n</document>\n<document title="Notes">\ntwo\n</document>',
    );
  });

  it("follows the capture events", async () => {
    const t = setup({ seg_list: () => [seg(1, 0)], doc_get: meetingDocs });
    await t.capture.load();
    t.core.event("capture:state", status("m1"));
    await settle(10);
    t.core.event("audio:level", { source: "mic", level: 0.5 });
    t.core.event("audio:level", { source: "system", level: 0.25 });
    t.core.event("transcript:segment", seg(3, 900));
    t.core.event("transcript:segment", seg(2, 400));
    t.core.event("transcript:segment", seg(2, 400));
    t.core.event("capture:error", "The microphone stopped.");
    await settle(10);
    expect(t.state().status.active).toBe(true);
    expect(t.state().levels).toEqual({ mic: 0.5, system: 0.25 });
    expect(t.state().segments.map((s) => s.id)).toEqual([1, 2, 3]);
    expect(t.state().docs).toContain('<document title="Agenda">');
    expect(t.state().error).toBe("The microphone stopped.");

    // Stopping drops the levels and keeps the finished meeting's transcript and documents.
    t.core.event("capture:state", status("m1", false));
    await settle();
    expect(t.state().levels).toEqual({ mic: 0, system: 0 });
    expect(t.state().segments).toHaveLength(3);
    expect(t.state().docs).not.toBe("");
    expect(t.core.called("seg_list")).toHaveLength(1);
  });

  it("loads the documents of a session whose first segment arrives before its state", async () => {
    const t = setup({ seg_list: () => [seg(9, 0)], doc_get: meetingDocs });
    await t.capture.load();
    t.core.event("transcript:segment", seg(1, 0));
    t.core.event("capture:state", status("m1"));
    await settle(10);
    expect(t.capture.currentSession()).toBe("m1");
    expect(t.state().segments.map((s) => s.id)).toEqual([1]);
    expect(t.state().docs).toContain('<document title="Notes">');
  });

  it("drops a slow load of a session that is no longer current", async () => {
    const slow = deferred<TranscriptSegment[]>();
    const t = setup({
      seg_list: (args) => (args.sessionId === "m1" ? slow.promise : [seg(5, 0, "m2")]),
      doc_get: meetingDocs,
    });
    await t.capture.load();
    t.core.event("capture:state", status("m1"));
    await settle();
    t.core.event("capture:state", status("m2"));
    await settle();
    slow.resolve([seg(1, 0)]);
    await settle(10);
    expect(t.capture.currentSession()).toBe("m2");
    expect(t.state().segments.map((s) => s.id)).toEqual([5]);
    expect(t.state().docs).toBe("");
  });

  it("gives empty results when the session's commands fail", async () => {
    const t = setup({ capture_status: () => status("m1"), seg_list: undefined, doc_get: undefined });
    await t.capture.load();
    expect(t.state().segments).toEqual([]);
    expect(t.state().docs).toBe("");
  });

  it("fails its start step when capture_status fails", async () => {
    const t = setup({ capture_status: undefined });
    await expect(t.capture.load()).rejects.toBe("command capture_status not found");
    expect(t.state().status.active).toBe(false);
  });

  it("patches one segment by id with a new object", async () => {
    const t = setup({ capture_status: () => status("m1"), seg_list: () => [seg(1, 0), seg(2, 100)] });
    await t.capture.load();
    const before = t.state().segments;
    t.capture.patchSegment(2, { bookmarked: true });
    expect(t.state().segments).not.toBe(before);
    expect(t.state().segments.map((s) => s.bookmarked)).toEqual([undefined, true]);
  });
});

describe("voice capture", () => {
  async function duringMeeting(handlers: Record<string, Handler>) {
    const t = setup({ seg_list: () => [seg(1, 0)], doc_get: meetingDocs, ...handlers });
    await t.capture.load();
    t.core.event("capture:state", status("m1"));
    t.core.event("capture:error", "earlier problem");
    await settle(10);
    return t;
  }

  it("leaves a running meeting's transcript in place when its start fails", async () => {
    const t = await duringMeeting({
      capture_start: () => {
        throw "A capture is already running";
      },
    });
    const before = t.state();
    await expect(t.capture.startVoice()).rejects.toBe("A capture is already running");
    expect(t.capture.currentSession()).toBe("m1");
    expect(t.state()).toBe(before);
  });

  it("starts a microphone-only question that keeps the meeting's documents and returns its words", async () => {
    const t = await duringMeeting({
      capture_start: (args) => status((args.options as { session_id: string }).session_id),
      capture_stop: () => null,
    });
    const docs = t.state().docs;
    const stop = await t.capture.startVoice();
    const [start] = t.core.called("capture_start");
    const options = start?.args.options as { session_id: string };
    expect(options).toEqual({ session_id: options.session_id, mic: true, system: false, persist: false, consent: true });
    expect(options.session_id).toMatch(/^voice:[0-9a-f-]{36}$/);
    expect(t.capture.currentSession()).toBe(options.session_id);
    expect(t.state()).toMatchObject({ segments: [], error: "", docs });

    t.core.event("capture:state", status(options.session_id));
    t.core.event("transcript:segment", seg(20, 300, options.session_id, " is it "));
    t.core.event("transcript:segment", seg(21, 100, options.session_id, "What time"));
    await settle();
    const stopping = stop();
    // The last segment may still come after the stop.
    t.core.event("transcript:segment", seg(22, 600, options.session_id, "ready? "));
    expect(await stopping).toBe("What time  is it  ready?");
    expect(t.core.called("capture_stop")).toHaveLength(1);
    expect(t.state().docs).toBe(docs);
  });

  it("returns an empty text when nothing was heard", async () => {
    const t = await duringMeeting({ capture_start: () => null, capture_stop: () => null });
    const stop = await t.capture.startVoice();
    expect(await stop()).toBe("");
  });

  it("keeps a first segment that arrived before its start was answered", async () => {
    let id = "";
    const t = await duringMeeting({
      capture_start: async (args) => {
        id = (args.options as { session_id: string }).session_id;
        t.core.event("transcript:segment", seg(30, 0, id, "early"));
        await new Promise((r) => setTimeout(r, 20));
        return null;
      },
      capture_stop: () => null,
    });
    const stop = await t.capture.startVoice();
    expect(t.state().segments.map((s) => s.id)).toEqual([30]);
    expect(await stop()).toBe("early");
  });
});
