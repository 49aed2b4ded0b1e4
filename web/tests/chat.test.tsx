// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { Chat, type ChatProps } from "../src/chat/Chat";
import { NO_SPEECH } from "../src/chat/controller";
import type { PageServices } from "../src/chat/services";
import { ANSWER_TEXT, SCREENSHOT_TEXT, autoAnswerText, longShotText } from "../src/prompts/canned";
import { createStore, useStore } from "../src/stores/store";
import { aiStreams, recordCore, renderWith, services } from "./chatServices";
import { button, click, flush, hasButton, press, type, wait } from "./dom";
import { deferred, type Handler } from "./fakeCore";

const reply = (text: string, model = "claude-fast") => ({ text, model, input_tokens: 1, output_tokens: 1, stop_reason: "end_turn" });

interface SetupOptions {
  handlers?: Record<string, Handler>;
  settings?: Record<string, unknown>;
  /** Runs on the loaded services before the chat is made. */
  before?: (svc: PageServices) => void;
}

async function setup(props: ChatProps, options: SetupOptions = {}) {
  const { streams, ai_stream } = aiStreams();
  const rc = recordCore({
    ai_stream,
    ...options.handlers,
  }, options.settings);
  const svc = await services(rc.core);
  options.before?.(svc);
  const props$ = createStore<ChatProps>(props);
  function Host() {
    return <Chat {...useStore(props$)} />;
  }
  const view = await renderWith(svc, <Host />);
  await flush();
  const root = view.container;
  const textarea = () => root.querySelector("textarea") as HTMLTextAreaElement;
  return {
    ...rc,
    svc,
    streams,
    root,
    textarea,
    setProps: async (p: Partial<ChatProps>) => act(async () => props$.set((old) => ({ ...old, ...p }))),
    unmount: view.unmount,
    /** Types a question and presses Enter. */
    ask: async (text: string) => {
      await type(textarea(), text);
      await press(textarea(), "Enter");
      await flush();
    },
    delta: async (text: string, i = streams.length - 1) => {
      rc.core.event("ai:delta", { request_id: streams[i]?.request.request_id, text });
      await flush();
    },
    finish: async (value: unknown, i = streams.length - 1) => {
      streams[i]?.resolve(value);
      await flush();
    },
    fail: async (error: string, i = streams.length - 1) => {
      streams[i]?.reject(error);
      await flush();
    },
    alert: () => root.querySelector('[role="alert"]')?.textContent ?? "",
  };
}

const conversation = (t: { stored(c: string, id: string): unknown }, id = "c1") =>
  t.stored("conversations", id) as { title: string; messages: unknown[] } | undefined;

describe("chat", () => {
  it("sends a question, shows Thinking… then the streamed text, and stores the exchange", async () => {
    const onSaved = vi.fn();
    const t = await setup({ conversationId: "c1", purpose: "chat", context: () => "\nMEETING", onSaved });
    expect(t.root.textContent).toContain("Ask a question.");

    await t.ask("   ");
    expect(t.streams).toHaveLength(0);
    expect(t.textarea().value).toBe("   ");

    const question = "Why does the build fail on the second run when the cache folder already exists?";
    await t.ask(question);
    expect(t.textarea().value).toBe("");
    expect(t.root.textContent).toContain(question);
    expect(t.root.textContent).toContain("Thinking…");
    expect(button(t.root, "Cancel")).toBeTruthy();
    const req = t.streams[0]!.request;
    expect(req).toMatchObject({ tier: "fast", purpose: "chat", messages: [{ role: "user", content: question }] });
    expect(req.system).toMatch(/^You are Tolvik, an assistant inside a Linux app/);
    expect(req.system!.endsWith("\nMEETING")).toBe(true);

    await t.delta("Because **the");
    await t.delta(" cache** is stale");
    expect(t.root.textContent).not.toContain("Thinking…");
    expect(t.root.querySelector(".streaming strong")?.textContent).toBe("the cache");

    await t.finish(reply("Because **the cache** is stale.", "claude-x"));
    expect(t.root.querySelector(".streaming")).toBeNull();
    expect(t.root.querySelector(".msg.assistant .tag.ai")?.getAttribute("title")).toBe("claude-x");
    expect(conversation(t)).toEqual({
      title: question.slice(0, 70),
      messages: [
        { role: "user", content: question },
        { role: "assistant", content: "Because **the cache** is stale.", model: "claude-x" },
      ],
    });
    expect(onSaved).toHaveBeenCalledTimes(1);

    // Shift+Enter is a line break, not a send.
    await type(t.textarea(), "two\nlines");
    await press(t.textarea(), "Enter", { shiftKey: true });
    expect(t.streams).toHaveLength(1);
  });

  it("shows a failure in the core's words, stores the unanswered question, resends it, and never shows Cancelled.", async () => {
    const t = await setup({ conversationId: "c1", purpose: "assistant" });
    await t.ask("first");
    await t.fail("The API key was rejected. Check it in Settings.");
    expect(t.alert()).toBe("The API key was rejected. Check it in Settings.");
    expect(conversation(t)?.messages).toEqual([{ role: "user", content: "first" }]);

    await t.ask("second");
    expect(t.alert()).toBe("");
    expect(t.streams[1]!.request.messages).toEqual([
      { role: "user", content: "first" },
      { role: "user", content: "second" },
    ]);
    // Sends while busy are dropped, not queued.
    await t.ask("third");
    expect(t.streams).toHaveLength(2);
    expect(t.textarea().value).toBe("third");

    await click(button(t.root, "Cancel"));
    expect(t.core.called("ai_cancel").map((c) => c.args)).toEqual([{ requestId: t.streams[1]!.request.request_id }]);
    await t.fail("Cancelled.");
    expect(t.alert()).toBe("");
    expect(conversation(t)?.messages).toEqual([
      { role: "user", content: "first" },
      { role: "user", content: "second" },
    ]);
  });

  it("Clear deletes the record, and a reply that arrives after it is neither shown nor stored", async () => {
    const t = await setup({ conversationId: "c1", purpose: "chat" });
    await t.ask("keep this?");
    await t.finish(reply("yes"));
    await t.ask("and this?");
    await t.delta("partial");
    const puts = t.core.called("doc_put").length;

    await click(button(t.root, "Clear"));
    await flush();
    expect(t.core.called("ai_cancel")).toHaveLength(1);
    expect(t.core.called("doc_delete").map((c) => c.args)).toEqual([{ collection: "conversations", id: "c1" }]);
    expect(t.root.querySelectorAll(".msg")).toHaveLength(0);
    expect(button(t.root, "Clear").disabled).toBe(true);

    await t.delta(" more");
    await t.finish(reply("a late answer"));
    expect(t.root.textContent).not.toContain("late answer");
    expect(t.root.textContent).not.toContain("partial");
    expect(conversation(t)).toBeUndefined();
    expect(t.core.called("doc_put")).toHaveLength(puts);

    // The chat goes on as a new conversation.
    await t.ask("fresh start");
    await t.finish(reply("ok"));
    expect(conversation(t)?.messages).toHaveLength(2);
  });

  it("a command at creation waits for the stored conversation and adds to it; the same id does not run twice", async () => {
    const load = deferred<unknown>();
    const stored = { title: "old", messages: [{ role: "user", content: "old" }, { role: "assistant", content: "old answer", model: "m" }] };
    let released = false;
    const onCommand = vi.fn();
    const t = await setup(
      { conversationId: "c1", purpose: "assistant", command: { id: 1, kind: "answer" }, onCommand },
      { handlers: { doc_get: (a) => (a.collection !== "conversations" || released ? null : load.promise) } },
    );
    expect(onCommand).toHaveBeenCalledTimes(1);
    expect(t.root.textContent).toContain("Thinking…");
    expect(t.streams).toHaveLength(0);
    released = true;
    load.resolve({ id: "c1", collection: "conversations", data: stored, created_at: 1, updated_at: 1 });
    await flush();
    expect(t.streams[0]!.request.messages.map((m) => m.content)).toEqual(["old", "old answer", ANSWER_TEXT]);
    await t.finish(reply("say this"));
    expect(conversation(t)?.messages.map((m) => (m as { content: string }).content)).toEqual([
      "old",
      "old answer",
      ANSWER_TEXT,
      "say this",
    ]);

    await t.setProps({ command: { id: 1, kind: "answer" } });
    await flush();
    expect(t.streams).toHaveLength(1);

    await t.setProps({ command: { id: 2, kind: "images", images: ["P1", "P2", "P3"] } });
    await flush();
    expect(onCommand).toHaveBeenCalledTimes(2);
    expect(t.streams[1]!.request.images).toEqual(["P1", "P2", "P3"]);
    expect(t.streams[1]!.request.messages.at(-1)?.content).toBe(longShotText(3));
    expect(t.root.textContent).toContain("Long screenshot attached, 3 parts");
    await t.finish(reply("it is a list"));
    // Only the number of images is kept; later questions carry text alone.
    expect(conversation(t)?.messages[4]).toEqual({ role: "user", content: longShotText(3), shots: 3 });
    await t.ask("next");
    expect(t.streams[2]!.request.images).toBeUndefined();
  });

  it("a reply that arrives after the chat went away is added to the stored conversation, never replacing it", async () => {
    const t = await setup({ conversationId: "floating-assistant", purpose: "assistant" });
    await t.ask("late question");
    t.unmount();
    t.put("conversations", "floating-assistant", {
      title: "other window",
      messages: [{ role: "user", content: "other window" }, { role: "assistant", content: "its answer" }],
    });
    t.streams[0]!.resolve(reply("late answer", "m2"));
    await flush();
    expect(conversation(t, "floating-assistant")).toEqual({
      title: "other window",
      messages: [
        { role: "user", content: "other window" },
        { role: "assistant", content: "its answer" },
        { role: "user", content: "late question" },
        { role: "assistant", content: "late answer", model: "m2" },
      ],
    });
  });

  it("a screenshot question sends one image and shows it as attached; a failed screenshot shows its message", async () => {
    let shot: Promise<string> = Promise.resolve("IMG");
    const t = await setup({ conversationId: "c1", purpose: "meeting", tools: true }, { handlers: { screenshot_capture: () => shot } });
    const held = deferred<string>();
    shot = held.promise;
    await click(button(t.root, "Screenshot"));
    expect(button(t.root, "Capturing…").disabled).toBe(true);
    held.resolve("IMG");
    await flush();
    expect(t.streams[0]!.request).toMatchObject({ images: ["IMG"], messages: [{ role: "user", content: SCREENSHOT_TEXT }] });
    expect(t.root.querySelector(".msg.user .shots")?.textContent).toBe("Screenshot attached");
    await t.finish(reply("fix line 3"));
    expect(conversation(t)?.messages[0]).toEqual({ role: "user", content: SCREENSHOT_TEXT, shots: 1 });

    shot = Promise.reject("Screen capture is not available.");
    await click(button(t.root, "Screenshot"));
    await flush();
    expect(t.alert()).toBe("Screen capture is not available.");
    expect(hasButton(t.root, "Screenshot")).toBe(true);
    expect(t.streams).toHaveLength(1);
  });

  it("saves an answer to notes under the question before it", async () => {
    const t = await setup({ purpose: "chat" });
    await t.ask("What is a monad? ".repeat(6).trim());
    await t.finish(reply("A burrito."));
    await click(button(t.root, "Save"));
    await flush();
    const put = t.core.called("doc_put").find((c) => c.args.collection === "notes");
    expect(put?.args.data).toEqual({ title: "What is a monad? ".repeat(6).trim().slice(0, 70), body: "A burrito.", kind: "saved" });
    expect(String(put?.args.id)).toMatch(/^[0-9a-f-]{36}$/);
    expect(button(t.root, "Saved to notes").disabled).toBe(true);
    // Without a conversation id nothing is stored.
    expect(t.core.called("doc_put").filter((c) => c.args.collection === "conversations")).toHaveLength(0);
  });
});

const seg = (id: number, text: string, speaker = "Others", session_id = "s1") => ({
  id,
  session_id,
  speaker,
  text,
  start_ms: id * 1000,
  end_ms: id * 1000 + 900,
});
type Seg = ReturnType<typeof seg>;
const addTo = (svc: PageServices, ...segs: Seg[]) => {
  for (const x of segs) svc.capture.store.set((st) => ({ ...st, segments: [...st.segments, x] }));
};
describe("chat options", () => {
  it("sends quick questions word for word with the chosen model and style; compact hides the quick row once messages exist", async () => {
    const quick = ["Summarize so far", "What questions should I ask?"];
    const t = await setup({ purpose: "meeting", quick, compact: true }, { settings: { response_style: "detailed" } });
    expect(t.textarea().rows).toBe(1);
    const model = t.root.querySelector("select") as HTMLSelectElement;
    expect([...model.options].map((o) => o.textContent)).toEqual(["Fast · claude-fast", "Deep · claude-deep"]);
    const style = t.root.querySelectorAll("select")[1] as HTMLSelectElement;
    expect(style.value).toBe("detailed");
    await act(async () => {
      model.value = "deep";
      model.dispatchEvent(new Event("change", { bubbles: true }));
      style.value = "steps";
      style.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(button(t.root, "What questions should I ask?"));
    await flush();
    expect(t.streams[0]!.request).toMatchObject({
      tier: "deep",
      purpose: "meeting",
      messages: [{ role: "user", content: "What questions should I ask?" }],
    });
    expect(t.streams[0]!.request.system).toContain("Answer as numbered steps");
    await t.finish(reply("Ask about scope."));
    expect(hasButton(t.root, "Summarize so far")).toBe(false);

    await t.setProps({ compact: false });
    expect(button(t.root, "Summarize so far").disabled).toBe(false);
    // The settings keep their answer style: a chat's choice is its own.
    expect(t.svc.settings.current()?.response_style).toBe("detailed");
  });
});

describe("auto-answer", () => {
  it("answers only new questions, each arrival on its own, and leaves a segment alone while busy or switched off", async () => {
    let claimable = true;
    const t = await setup(
      { conversationId: "m1", purpose: "meeting", autoAnswer: { delayMs: 20 } },
      {
        settings: { auto_answer: true },
        handlers: { claim_auto_answer: () => claimable },
        before: (svc) => addTo(svc, seg(4, "What is the plan for today?")),
      },
    );
    const claims = () => t.core.called("claim_auto_answer").map((c) => c.args.segmentId);
    await wait(50);
    expect(claims()).toEqual([]);

    // Two segments before one render: the question is still seen when it arrives.
    await act(async () => addTo(t.svc, seg(5, "How do we roll this out?"), seg(6, "Let me check.")));
    await wait(50);
    await flush();
    expect(claims()).toEqual([5]);
    expect(t.streams[0]!.request.messages.at(-1)?.content).toBe(autoAnswerText("Others", "How do we roll this out?"));

    // Busy when its timer fires: not claimed, so the other window can answer it.
    await act(async () => addTo(t.svc, seg(7, "Can you explain the cost model?")));
    await wait(50);
    expect(claims()).toEqual([5]);
    await t.finish(reply("In stages."));

    await act(async () => void (await t.svc.settings.save({ ...t.svc.settings.current()!, auto_answer: false })));
    await flush();
    await act(async () => addTo(t.svc, seg(8, "Who owns the rollout?")));
    await act(async () => void (await t.svc.settings.save({ ...t.svc.settings.current()!, auto_answer: true })));
    await flush();
    await act(async () => addTo(t.svc, seg(9, "That sounds fine to me.")));
    await wait(50);
    expect(claims()).toEqual([5]);

    // Another window won the claim.
    claimable = false;
    await act(async () => addTo(t.svc, seg(10, "Tell me about the budget", "You")));
    await wait(50);
    await flush();
    expect(claims()).toEqual([5, 10]);
    expect(t.streams).toHaveLength(1);
  });

  it("asks canClaim first, ignores unstored segments, reports failed claims, and ends its timers with the chat", async () => {
    let allowed = false;
    const t = await setup(
      { purpose: "assistant", autoAnswer: { delayMs: 0, canClaim: async () => allowed } },
      { settings: { auto_answer: true }, handlers: { claim_auto_answer: () => Promise.reject("claim failed") } },
    );
    const claims = () => t.core.called("claim_auto_answer").map((c) => c.args.segmentId);
    await act(async () => addTo(t.svc, seg(3, "What time is it now?")));
    await wait(20);
    expect(claims()).toEqual([]);

    allowed = true;
    await act(async () => addTo(t.svc, seg(-2, "What time is it now?", "You", "voice:x")));
    await wait(20);
    expect(claims()).toEqual([]);

    await act(async () => addTo(t.svc, seg(4, "Where do we meet tomorrow?")));
    await wait(20);
    await flush();
    expect(claims()).toEqual([4]);
    expect(t.svc.reported).toEqual(["claim failed"]);
    expect(t.root.querySelector('[role="alert"]')).toBeNull();

    const later = await setup(
      { purpose: "meeting", autoAnswer: { delayMs: 30 } },
      { settings: { auto_answer: true } },
    );
    await act(async () => addTo(later.svc, seg(5, "Why is the launch late?")));
    later.unmount();
    await wait(60);
    expect(later.core.called("claim_auto_answer")).toHaveLength(0);
  });
});

describe("voice question", () => {
  it("sends what was heard, adds it to a typed input instead, says when nothing was heard, and stops with the chat", async () => {
    let session = "";
    let heard: string | null = null;
    const t = await setup(
      { purpose: "assistant" },
      {
        handlers: {
          capture_start: (a) => {
            session = (a.options as { session_id: string }).session_id;
            return { active: true, session_id: session, mic: true, system: false, started_at: 1 };
          },
          capture_stop: () => {
            if (heard !== null) t.core.event("transcript:segment", seg(-1, heard, "You", session));
            return { active: false, session_id: session, mic: false, system: false, started_at: 0 };
          },
        },
      },
    );
    const speak = async (text: string | null) => {
      heard = text;
      await click(button(t.root, "Voice"));
      await flush();
      expect(t.textarea().placeholder).toBe("Listening… press Stop to get the answer");
      expect(button(t.root, "Stop").className).toBe("danger");
      await click(button(t.root, "Stop"));
      await wait(200);
      await flush();
    };

    await speak("what is the time now");
    expect(session.startsWith("voice:")).toBe(true);
    expect(t.streams[0]!.request.messages).toEqual([{ role: "user", content: "what is the time now" }]);
    await t.finish(reply("Noon."));

    await type(t.textarea(), "Also");
    await speak("tell me more");
    expect(t.textarea().value).toBe("Also tell me more");
    expect(t.streams).toHaveLength(1);

    await type(t.textarea(), "");
    await speak(null);
    expect(t.alert()).toBe(NO_SPEECH);

    await click(button(t.root, "Voice"));
    await flush();
    const stops = t.core.called("capture_stop").length;
    t.unmount();
    await flush();
    expect(t.core.called("capture_stop")).toHaveLength(stops + 1);
  });
});
