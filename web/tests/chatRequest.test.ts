import { describe, expect, it } from "vitest";
import { isQuestion } from "../src/chat/question";
import { createAiRequester } from "../src/chat/request";
import { deferred, fakeCore, settle } from "./fakeCore";

describe("question test", () => {
  it.each([
    ["What?", false],
    ["Is it done", true],
    ["I agree. What do you think", true],
    ["Okay, so, walk me through it.", true],
    ["This is what I mean.", false],
    ["I do not know?", true],
    ["Whatever you say", false],
    ["  so   um, Tell me about the launch  ", true],
    ["We shipped it! and how did that go", true],
    ["Right. Well Whom should we call", true],
    ["Done. Now do_it later please", false],
    ["", false],
    ["One two three", false],
  ])("%j → %s", (text, expected) => {
    expect(isQuestion(text)).toBe(expected);
  });
});

describe("AI request helper", () => {
  function setup() {
    const reply = deferred<unknown>();
    const core = fakeCore({ ai_stream: () => reply.promise, ai_cancel: () => null });
    const { api, bridge } = core.window();
    return { core, reply, bridge, request: createAiRequester(api, bridge) };
  }

  it("listens before sending, passes on the text so far of its own request only, and stops listening on success", async () => {
    const { core, reply, request } = setup();
    const seen: string[] = [];
    const handle = request({
      tier: "deep",
      purpose: "chat",
      system: "S",
      messages: [{ role: "user", content: "hi", shots: 2 } as never],
      maxTokens: 10,
      images: ["AAA"],
      onDelta: (t) => seen.push(t),
    });
    await settle();
    const [call] = core.called("ai_stream");
    const request_id = (call?.args.request as { request_id: string }).request_id;
    expect(call?.args).toEqual({
      request: {
        request_id,
        tier: "deep",
        system: "S",
        messages: [{ role: "user", content: "hi" }],
        max_tokens: 10,
        purpose: "chat",
        images: ["AAA"],
      },
    });
    expect(request_id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    core.event("ai:delta", { request_id, text: "Hel" });
    core.event("ai:delta", { request_id: "other", text: "XX" });
    core.event("ai:delta", { request_id, text: "lo" });
    await settle();
    expect(seen).toEqual(["Hel", "Hello"]);
    const value = { text: "Hello", model: "m", input_tokens: 1, output_tokens: 2, stop_reason: "end_turn" };
    reply.resolve(value);
    await expect(handle.promise).resolves.toEqual(value);
    core.event("ai:delta", { request_id, text: "late" });
    await settle();
    expect(seen).toEqual(["Hel", "Hello"]);
  });

  it("leaves out fields without a value, rejects with the core's text, stops listening on failure, and cancels without waiting", async () => {
    const core = fakeCore({ ai_stream: () => Promise.reject("The API key was rejected. Check it in Settings."), ai_cancel: () => null });
    const { api, bridge } = core.window();
    const seen: string[] = [];
    const handle = createAiRequester(api, bridge)({ tier: "fast", purpose: "notes", messages: [], onDelta: (t) => seen.push(t) });
    handle.cancel();
    await expect(handle.promise).rejects.toBe("The API key was rejected. Check it in Settings.");
    const request = core.called("ai_stream")[0]?.args.request as Record<string, unknown>;
    expect(Object.keys(request).sort()).toEqual(["messages", "purpose", "request_id", "tier"]);
    expect(core.called("ai_cancel")[0]?.args).toEqual({ requestId: request.request_id });
    core.event("ai:delta", { request_id: request.request_id, text: "late" });
    await settle();
    expect(seen).toEqual([]);
  });
});
