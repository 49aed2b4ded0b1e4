import { describe, expect, it, vi } from "vitest";
import { NO_CORE, createBridge } from "../src/bridge/bridge";
import { fakeWindow } from "./fakeWindow";

const reply = (id: unknown, value: unknown) => ({ t: "reply", id, ok: true, value });
const failure = (id: unknown, error: string) => ({ t: "reply", id, ok: false, error });
const event = (name: string, payload: unknown) => ({ t: "event", event: name, payload });

describe("carrier choice", () => {
  it.each([
    ["webkit", "webkit"],
    ["test", "test"],
    ["both", "webkit"],
  ] as const)("a window offering %s sends through %s", async (offered, used) => {
    const f = fakeWindow(offered);
    const b = createBridge(f.win);
    void b.invoke("app_info");
    expect(f[used]).toHaveLength(1);
    expect(f[used === "webkit" ? "test" : "webkit"]).toHaveLength(0);
  });

  it("rejects every call with a plain text when the window offers no carrier", async () => {
    const b = createBridge(fakeWindow("none").win);
    await expect(b.invoke("app_info")).rejects.toBe(NO_CORE);
    await expect(b.op("window|is_visible")).rejects.toBe(NO_CORE);
    await expect(b.emit("nav", { view: "home" })).rejects.toBe(NO_CORE);
  });

  it("takes a carrier that appears after the bridge was made", async () => {
    const f = fakeWindow("none");
    const b = createBridge(f.win);
    f.win.__tolvikTestSend = (t: string) => f.test.push(t);
    void b.invoke("app_info");
    expect(f.test).toHaveLength(1);
  });
});

describe("messages sent", () => {
  it("writes invoke, op, emit and emit_to in the channel's format", () => {
    const f = fakeWindow("webkit");
    const b = createBridge(f.win);
    void b.invoke("doc_get", { collection: "notes", id: "n1" });
    void b.invoke("settings_get");
    void b.op("window|set_size", { width: 620, height: 130 });
    void b.emit("profile:changed");
    void b.emitTo("main", "go:meeting", { title: "Standup" });
    expect(f.sent()).toEqual([
      { t: "invoke", id: 1, cmd: "doc_get", args: { collection: "notes", id: "n1" } },
      { t: "invoke", id: 2, cmd: "settings_get", args: {} },
      { t: "op", id: 3, op: "window|set_size", args: { width: 620, height: 130 } },
      { t: "emit", event: "profile:changed", payload: null },
      { t: "emit_to", target: "main", event: "go:meeting", payload: { title: "Standup" } },
    ]);
  });

  it("replaces lone surrogates in values and keys, and keeps pairs", () => {
    const f = fakeWindow("webkit");
    const b = createBridge(f.win);
    const data = {
      text: "a\uD800b",
      tail: "end\uDBFF",
      low: "\uDC00x",
      pair: "😀",
      nested: [{ ["k\uDFFF"]: ["\uD83D"] }],
      when: new Date(0),
    };
    void b.invoke("doc_put", { collection: "notes", id: "x", data });
    const text = f.webkit[0] ?? "";
    // Nothing the core would refuse: no surrogate escapes at all in the text.
    expect(text).not.toMatch(/\\ud[89a-f]/i);
    expect(f.last().args).toEqual({
      collection: "notes",
      id: "x",
      data: {
        text: "a\uFFFDb",
        tail: "end\uFFFD",
        low: "\uFFFDx",
        pair: "😀",
        nested: [{ "k\uFFFD": ["\uFFFD"] }],
        when: "1970-01-01T00:00:00.000Z",
      },
    });
  });

  it("rejects with the error's text when a value cannot be written", async () => {
    const b = createBridge(fakeWindow("webkit").win);
    await expect(b.invoke("doc_put", { data: 1n })).rejects.toMatch(/BigInt/);
  });
});

describe("replies", () => {
  it("settle each call by its id, in whatever order they come", async () => {
    const f = fakeWindow("test");
    const b = createBridge(f.win);
    const first = b.invoke("app_info");
    const second = b.invoke("capture_status");
    const third = b.op("window|is_visible");
    const [a, c2, c3] = f.sent().map((m) => m.id);
    b.receive(reply(c3, true));
    b.receive(failure(a, "Choose at least one audio source."));
    b.receive(reply(c2, { active: false }));
    await expect(second).resolves.toEqual({ active: false });
    await expect(third).resolves.toBe(true);
    // The rejection is the core's text itself, not an Error wrapping it.
    await expect(first).rejects.toBe("Choose at least one audio source.");
  });

  it("ignores replies that match no pending call, and a second reply to one", async () => {
    const f = fakeWindow("test");
    const b = createBridge(f.win);
    const call = b.invoke("app_info");
    b.receive(reply(99, "stray"));
    b.receive(reply(1, "first"));
    b.receive(reply(1, "again"));
    b.receive("not a message");
    b.receive(null);
    await expect(call).resolves.toBe("first");
  });

  it("resolves a reply without a value to null", async () => {
    const f = fakeWindow("test");
    const b = createBridge(f.win);
    const call = b.invoke("tts_stop");
    b.receive({ t: "reply", id: 1, ok: true });
    await expect(call).resolves.toBeNull();
  });
});

describe("events", () => {
  it("reach this page's listeners in arrival order and in the order they listened", async () => {
    const b = createBridge(fakeWindow("webkit").win);
    const seen: string[] = [];
    await b.listen<{ view: string }>("nav", (e) => seen.push(`A ${e.event} ${e.payload.view}`));
    await b.listen<{ view: string }>("nav", (e) => seen.push(`B ${e.payload.view}`));
    await b.listen("capture:state", () => seen.push("capture"));
    b.receive(event("nav", { view: "settings" }));
    b.receive(event("capture:state", { active: true }));
    b.receive(event("nav", { view: "home" }));
    b.receive(event("model:progress", {}));
    expect(seen).toEqual(["A nav settings", "B settings", "capture", "A nav home", "B home"]);
  });

  it("stop after unlisten, for that registration only", async () => {
    const b = createBridge(fakeWindow("webkit").win);
    const seen: number[] = [];
    const handler = (e: { payload: unknown }) => seen.push(e.payload as number);
    const off1 = await b.listen("audio:level", handler);
    await b.listen("audio:level", handler);
    b.receive(event("audio:level", 1));
    off1();
    off1();
    b.receive(event("audio:level", 2));
    expect(seen).toEqual([1, 1, 2]);
  });

  it("are not delivered locally on emit: the core relays them to the sender too", async () => {
    const f = fakeWindow("webkit");
    const b = createBridge(f.win);
    const seen: unknown[] = [];
    await b.listen("settings:changed", (e) => seen.push(e.payload));
    await b.emit("settings:changed", { theme: "dark" });
    expect(seen).toEqual([]);
    b.receive(event("settings:changed", f.last().payload));
    expect(seen).toEqual([{ theme: "dark" }]);
  });

  it("still reach the other listeners when one throws, and the failure is raised later", async () => {
    const b = createBridge(fakeWindow("webkit").win);
    const seen: string[] = [];
    const later: Array<() => void> = [];
    vi.stubGlobal("queueMicrotask", (f: () => void) => later.push(f));
    try {
      await b.listen("nav", () => {
        throw new Error("broken view");
      });
      await b.listen("nav", () => seen.push("second"));
      b.receive(event("nav", { view: "home" }));
    } finally {
      vi.unstubAllGlobals();
    }
    expect(seen).toEqual(["second"]);
    expect(later).toHaveLength(1);
    expect(() => later[0]?.()).toThrow("broken view");
  });
});
