// One chat's state and actions, apart from its view. Every completion, timer and callback
// reads the chat as it stands when it runs: replies of a cleared chat are dropped, replies
// of a chat that went away (or moved to another conversation) are added to the stored
// conversation instead of replacing it, and nothing sent before the stored conversation has
// loaded can overwrite it.

import { NOTES } from "../bridge/collections";
import { errorText } from "../bridge/errors";
import { newId } from "../bridge/ids";
import type { AiReply, Tier } from "../bridge/types";
import { ANSWER_TEXT, SCREENSHOT_TEXT, autoAnswerText, longShotText } from "../prompts/canned";
import { baseSystemPrompt } from "../prompts/base";
import { chatSystemPrompt } from "../prompts/context";
import { createStore, type Store } from "../stores/store";
import type { StoreSegment } from "../stores/capture";
import {
  asHistory,
  conversationRecord,
  savedTitle,
  storedMessages,
  type Conversation,
  type Message,
} from "./messages";
import { isQuestion } from "./question";
import type { RequestHandle } from "./request";
import type { PageServices } from "./services";
import { currentWords } from "./words";

export const CANCELLED = "Cancelled.";
export const NO_SPEECH = "No speech was heard. Check the microphone and try again.";
export const CONVERSATIONS = "conversations";

export interface ChatCommand {
  /** A new value runs the command. */
  id: unknown;
  kind: "answer" | "screenshot" | "images" | string;
  images?: readonly string[];
}

export interface AutoAnswerOption {
  delayMs: number;
  canClaim?: () => Promise<boolean>;
}

export interface ChatOptions {
  conversationId?: string;
  purpose: string;
  tools?: boolean;
  autoAnswer?: AutoAnswerOption;
  canAnswer?: boolean;
  quick?: readonly string[];
  placeholder?: string;
  context?: () => string;
  compact?: boolean;
  command?: ChatCommand;
  onCommand?: () => void;
  onSaved?: () => void;
}

export interface ChatState {
  messages: Message[];
  input: string;
  /** null while idle; "" from sending until the first text; then the text so far. */
  streaming: string | null;
  error: string;
  tier: Tier;
  style: string;
  recording: boolean;
  /** Positions of answers saved to notes. */
  saved: readonly number[];
  shooting: boolean;
}

export interface ChatController {
  store: Store<ChatState>;
  start(): void;
  dispose(): void;
  /** Loads the conversation when the id differs from the one the chat holds. */
  setConversation(id: string | undefined): void;
  send(text: string, images?: readonly string[]): Promise<void>;
  cancel(): void;
  clear(): void;
  screenshot(): Promise<void>;
  voice(): Promise<void>;
  command(cmd: ChatCommand): void;
  saveAnswer(i: number): Promise<void>;
  setInput(text: string): void;
  setTier(tier: Tier): void;
  setStyle(style: string): void;
}

const NONE = Symbol("none");

export function createChat(services: PageServices, options: () => ChatOptions): ChatController {
  const store = createStore<ChatState>({
    messages: [],
    input: "",
    streaming: null,
    error: "",
    tier: "fast",
    style: services.settings.current()?.response_style ?? "",
    recording: false,
    saved: [],
    shooting: false,
  });
  const patch = (fields: Partial<ChatState>) => store.set((s) => ({ ...s, ...fields }));
  const busy = () => store.get().streaming !== null;

  let alive = false;
  let conversationId: string | undefined;
  let loaded = false;
  // `scope` changes when the chat takes another conversation, `epoch` on every Clear.
  let scope = 0;
  let epoch = 0;
  let loading: Promise<void> = Promise.resolve();
  let request: RequestHandle | null = null;
  let stopVoice: (() => Promise<string>) | null = null;
  let startingVoice = false;
  let lastSeen: number | null = null;
  let lastCommand: unknown = NONE;
  let unsubscribe: (() => void) | null = null;
  const timers = new Set<ReturnType<typeof setTimeout>>();

  // Writes of the conversation record go out one after the other, in the order made.
  let writes: Promise<unknown> = Promise.resolve();
  function write(job: () => Promise<void>): void {
    const next = writes.then(job);
    writes = next.catch(() => {});
    next.catch(services.report);
  }
  const saved = () => {
    if (alive) options().onSaved?.();
  };

  function store_(id: string, messages: readonly Message[]): void {
    write(async () => {
      await services.api.docPut<Conversation>(CONVERSATIONS, id, conversationRecord(messages));
      saved();
    });
  }

  function append(id: string, added: readonly Message[]): void {
    write(async () => {
      const record = await services.api.docGet<Conversation>(CONVERSATIONS, id);
      await services.api.docPut<Conversation>(CONVERSATIONS, id, conversationRecord([...storedMessages(record?.data), ...added]));
    });
  }

  function load(id: string | undefined): void {
    conversationId = id;
    loaded = true;
    scope += 1;
    const at = { scope, epoch };
    // A request of the conversation left behind ends on its own and is stored with it.
    request = null;
    patch({ messages: [], error: "", saved: [], streaming: null });
    if (!id) {
      loading = Promise.resolve();
      return;
    }
    loading = services.api.docGet<Conversation>(CONVERSATIONS, id).then(
      (record) => {
        if (record && alive && scope === at.scope && epoch === at.epoch) patch({ messages: storedMessages(record.data) });
      },
      services.report,
    );
  }

  async function send(text: string, images?: readonly string[]): Promise<void> {
    const content = text.trim();
    if (content === "" || busy() || !alive) return;
    const at = { scope, epoch, id: conversationId };
    patch({ input: "", error: "", streaming: "" });
    await loading;
    if (!alive || scope !== at.scope || epoch !== at.epoch) return;

    const question: Message = { role: "user", content };
    if (images && images.length > 0) question.shots = images.length;
    const list = [...store.get().messages, question];
    patch({ messages: list });

    const opts = options();
    const s = services.settings.current();
    const base = baseSystemPrompt(
      {
        userName: s?.user_name ?? "",
        responseStyle: s?.response_style ?? "",
        profile: services.profile.text(),
        words: currentWords(services.api),
      },
      store.get().style,
    );
    const current = () => alive && scope === at.scope && epoch === at.epoch;
    const handle = services.aiRequest({
      tier: store.get().tier,
      purpose: opts.purpose,
      system: chatSystemPrompt(base, opts.context ? opts.context() : ""),
      messages: asHistory(list),
      images: images && images.length > 0 ? images : undefined,
      onDelta: (t) => {
        if (current()) patch({ streaming: t });
      },
    });
    request = handle;

    let reply: AiReply | null = null;
    let failure: string | null = null;
    try {
      reply = await handle.promise;
    } catch (e) {
      failure = errorText(e);
    }
    const answer: Message[] = reply ? [{ role: "assistant", content: reply.text, model: reply.model }] : [];

    if (epoch !== at.epoch) return; // cleared: neither shown nor stored
    if (!current()) {
      if (at.id) append(at.id, [question, ...answer]);
      return;
    }
    request = null;
    const next = [...store.get().messages, ...answer];
    patch({
      messages: next,
      streaming: null,
      ...(failure !== null && failure !== CANCELLED ? { error: failure } : {}),
    });
    if (at.id) store_(at.id, next);
  }

  function clear(): void {
    request?.cancel();
    request = null;
    epoch += 1;
    patch({ messages: [], error: "", saved: [], streaming: null });
    const id = conversationId;
    if (!id) return;
    write(async () => {
      await services.api.docDelete(CONVERSATIONS, id);
      saved();
    });
  }

  async function screenshot(): Promise<void> {
    if (busy() || store.get().shooting || !alive) return;
    patch({ error: "", shooting: true });
    let image: string;
    try {
      image = await services.api.screenshot();
    } catch (e) {
      if (alive) patch({ error: errorText(e), shooting: false });
      return;
    }
    if (!alive) return;
    patch({ shooting: false });
    await send(SCREENSHOT_TEXT, [image]);
  }

  async function voice(): Promise<void> {
    if (!alive) return;
    patch({ error: "" });
    if (!stopVoice) {
      if (startingVoice) return;
      startingVoice = true;
      try {
        const stop = await services.capture.startVoice();
        if (!alive) {
          void stop().catch(() => {});
          return;
        }
        stopVoice = stop;
        patch({ recording: true });
      } catch (e) {
        if (alive) patch({ error: errorText(e) });
      } finally {
        startingVoice = false;
      }
      return;
    }
    const stop = stopVoice;
    stopVoice = null;
    patch({ recording: false });
    let text: string;
    try {
      text = await stop();
    } catch (e) {
      if (alive) patch({ error: errorText(e) });
      return;
    }
    if (!alive) return;
    const input = store.get().input;
    if (text === "") patch({ error: NO_SPEECH });
    else if (input.trim() === "") await send(text);
    else patch({ input: `${input} ${text}` });
  }

  function command(cmd: ChatCommand): void {
    if (cmd.id === lastCommand) return;
    lastCommand = cmd.id;
    options().onCommand?.();
    if (cmd.kind === "screenshot") void screenshot();
    else if (cmd.kind === "images" && cmd.images && cmd.images.length > 0) void send(longShotText(cmd.images.length), cmd.images);
    else void send(ANSWER_TEXT);
  }

  async function saveAnswer(i: number): Promise<void> {
    const { messages, saved: marks } = store.get();
    const m = messages[i];
    if (!m || m.role !== "assistant" || marks.includes(i)) return;
    const at = { scope, epoch };
    try {
      await services.api.docPut(NOTES, newId(), { title: savedTitle(messages, i), body: m.content, kind: "saved" });
    } catch (e) {
      services.report(e);
      return;
    }
    if (alive && scope === at.scope && epoch === at.epoch) patch({ saved: [...store.get().saved, i] });
  }

  // The auto-answer: every change of the capture store is looked at on its own, so two
  // segments that arrive before a view renders are still two arrivals.
  function newestId(segments: readonly StoreSegment[]): number {
    let largest = 0;
    for (const s of segments) if (s.id > largest) largest = s.id;
    return largest;
  }

  function onCapture(): void {
    const segments = services.capture.current().segments;
    const newest = newestId(segments);
    if (lastSeen === null || newest <= lastSeen) {
      lastSeen = Math.max(newest, lastSeen ?? 0);
      return;
    }
    lastSeen = newest;
    const segment = segments.find((s) => s.id === newest);
    const auto = options().autoAnswer;
    if (!segment || !auto || services.settings.current()?.auto_answer !== true || !isQuestion(segment.text)) return;
    const timer = setTimeout(() => {
      timers.delete(timer);
      autoAnswer(segment).catch(services.report);
    }, auto.delayMs);
    timers.add(timer);
  }

  async function autoAnswer(segment: StoreSegment): Promise<void> {
    // A chat that is busy leaves the segment to be claimed by another window.
    if (!alive || busy()) return;
    const canClaim = options().autoAnswer?.canClaim;
    if (canClaim && !(await canClaim())) return;
    if (!alive || busy()) return;
    if (!(await services.api.claimAutoAnswer(segment.id))) return;
    if (!alive) return;
    await send(autoAnswerText(segment.speaker, segment.text));
  }

  return {
    store,
    start() {
      if (alive) return;
      alive = true;
      unsubscribe = services.capture.store.subscribe(onCapture);
      onCapture();
      loaded = false;
      load(options().conversationId);
    },
    dispose() {
      if (!alive) return;
      alive = false;
      unsubscribe?.();
      unsubscribe = null;
      for (const t of timers) clearTimeout(t);
      timers.clear();
      const stop = stopVoice;
      stopVoice = null;
      if (stop) void stop().catch(() => {});
    },
    setConversation(id) {
      if (alive && loaded && id !== conversationId) load(id);
    },
    send,
    cancel: () => request?.cancel(),
    clear,
    screenshot,
    voice,
    command,
    saveAnswer,
    setInput: (input) => patch({ input }),
    setTier: (tier) => patch({ tier }),
    setStyle: (style) => patch({ style }),
  };
}
