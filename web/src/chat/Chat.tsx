// The chat shown by the meeting copilot, the floating assistant and the conversations view:
// the message list, then the composer.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Tier } from "../bridge/types";
import { Markdown } from "../markdown";
import { ANSWER_TEXT } from "../prompts/canned";
import { ANSWER_STYLES, answerStyle } from "../prompts/styles";
import { providerSummary, useStore } from "../stores";
import { isVoiceSession } from "../stores/capture";
import { CopyButton } from "../widgets/CopyButton";
import { ErrorNotice } from "../widgets/ErrorNotice";
import { createChat, type ChatController, type ChatOptions } from "./controller";
import { shotCount, shotLine, type Message } from "./messages";
import { useServices } from "./services";
import "./chat.css";

export type ChatProps = ChatOptions;

export const ASK_A_QUESTION = "Ask a question.";
export const LISTENING = "Listening… press Stop to get the answer";

function UserMessage({ m }: { m: Message }) {
  const shots = shotCount(m);
  return (
    <div className="msg user">
      {shots > 0 && <div className="muted small shots">{shotLine(shots)}</div>}
      <div className="msg-text">{m.content}</div>
    </div>
  );
}

function AssistantMessage({ m, saved, onSave }: { m: Message; saved: boolean; onSave(): void }) {
  return (
    <div className="msg assistant">
      <Markdown text={m.content} />
      <div className="msg-row">
        <span className="tag ai" title={m.model}>
          AI-generated
        </span>
        <CopyButton text={m.content} />
        <button type="button" className="small" disabled={saved} onClick={onSave}>
          {saved ? "Saved to notes" : "Save"}
        </button>
      </div>
    </div>
  );
}

function useController(props: ChatProps): ChatController {
  const services = useServices();
  const options = useRef(props);
  useLayoutEffect(() => {
    options.current = props;
  });
  const [chat] = useState(() => createChat(services, () => options.current));
  useEffect(() => {
    chat.start();
    return () => chat.dispose();
  }, [chat]);
  useEffect(() => chat.setConversation(props.conversationId), [chat, props.conversationId]);
  const command = props.command;
  useEffect(() => {
    if (command && command.id !== undefined && command.id !== null) chat.command(command);
    // A command runs when its id changes, not when the object is made anew.
  }, [chat, command?.id]);
  return chat;
}

export function Chat(props: ChatProps) {
  const services = useServices();
  const chat = useController(props);
  const state = useStore(chat.store);
  const settings = useStore(services.settings.store);
  const captureStatus = services.capture.useStatus();
  const listEnd = useRef<HTMLDivElement>(null);

  const busy = state.streaming !== null;
  const { messages, recording } = state;
  useEffect(() => {
    const list = listEnd.current?.parentElement;
    if (list) list.scrollTop = list.scrollHeight;
  }, [messages, state.streaming]);

  const quick = props.quick ?? [];
  const models = settings ? providerSummary(settings) : { fast: "", deep: "" };
  const otherCapture = captureStatus.active && !(recording && isVoiceSession(captureStatus.session_id));
  const voiceBlocked = otherCapture && !recording;

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void chat.send(state.input);
    }
  };
  const setAutoAnswer = (on: boolean) => {
    const current = services.settings.current();
    if (current) services.settings.save({ ...current, auto_answer: on }).catch(services.report);
  };

  return (
    <div className={props.compact ? "chat compact" : "chat"}>
      <div className="chat-list selectable">
        {messages.length === 0 && !busy && (
          <div className="chat-empty">
            <div className="muted">{props.placeholder ?? ASK_A_QUESTION}</div>
            {quick.length > 0 && (
              <div className="quick centred">
                {quick.map((q) => (
                  <button key={q} type="button" className="small" onClick={() => void chat.send(q)}>
                    {q}
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
        {messages.map((m, i) =>
          m.role === "user" ? (
            <UserMessage key={i} m={m} />
          ) : (
            <AssistantMessage key={i} m={m} saved={state.saved.includes(i)} onSave={() => void chat.saveAnswer(i)} />
          ),
        )}
        {busy && (
          <div className="msg assistant streaming">
            {state.streaming ? <Markdown text={state.streaming} /> : <div className="muted">Thinking…</div>}
            <div className="msg-row">
              <span className="tag ai">AI-generated</span>
            </div>
          </div>
        )}
        <ErrorNotice error={state.error} />
        <div ref={listEnd} />
      </div>

      <div className="composer">
        {quick.length > 0 && messages.length > 0 && !props.compact && (
          <div className="quick">
            {quick.map((q) => (
              <button key={q} type="button" className="small" disabled={busy} onClick={() => void chat.send(q)}>
                {q}
              </button>
            ))}
          </div>
        )}
        {props.tools && (
          <div className="tools">
            <button
              type="button"
              title="Suggest what to say next from the live transcript"
              disabled={busy || !props.canAnswer}
              onClick={() => void chat.send(ANSWER_TEXT)}
            >
              Answer
            </button>
            <button
              type="button"
              title="Capture your screen and answer what it shows"
              disabled={busy || state.shooting}
              onClick={() => void chat.screenshot()}
            >
              {state.shooting ? "Capturing…" : "Screenshot"}
            </button>
            <label
              className="check auto"
              title="Answer questions heard in the meeting without pressing Answer. Each one is a request to your AI provider."
            >
              <input
                type="checkbox"
                role="switch"
                checked={settings?.auto_answer === true}
                disabled={!settings}
                onChange={(e) => setAutoAnswer(e.target.checked)}
              />
              Auto answer
            </label>
          </div>
        )}
        <div className="input-line">
          <textarea
            rows={props.compact ? 1 : 2}
            placeholder={recording ? LISTENING : "Ask anything"}
            value={state.input}
            onChange={(e) => chat.setInput(e.target.value)}
            onKeyDown={onKey}
          />
          <button
            type="button"
            className={recording ? "danger" : undefined}
            disabled={voiceBlocked}
            title={voiceBlocked ? "Unavailable while a meeting is being captured" : "Ask by voice"}
            onClick={() => void chat.voice()}
          >
            {recording ? "Stop" : "Voice"}
          </button>
          {busy ? (
            <button type="button" onClick={() => chat.cancel()}>
              Cancel
            </button>
          ) : (
            <button
              type="button"
              className="primary"
              disabled={state.input.trim() === ""}
              onClick={() => void chat.send(state.input)}
            >
              Ask
            </button>
          )}
        </div>
        <div className="chat-options">
          <label>
            Model
            <select value={state.tier} onChange={(e) => chat.setTier(e.target.value as Tier)}>
              <option value="fast">Fast · {models.fast}</option>
              <option value="deep">Deep · {models.deep}</option>
            </select>
          </label>
          <label>
            Response style
            <select value={answerStyle(state.style).id} onChange={(e) => chat.setStyle(e.target.value)}>
              {ANSWER_STYLES.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="small" disabled={messages.length === 0} onClick={() => chat.clear()}>
            Clear
          </button>
        </div>
      </div>
    </div>
  );
}
