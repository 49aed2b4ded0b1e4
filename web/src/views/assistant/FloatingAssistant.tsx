// The floating assistant's page: source indicators, Answer, Screenshot and Long shot, the
// Auto switch, the last words heard, the level meter, the "Aa" panel, the call prompt and,
// while expanded, the chat of the stored conversation "floating-assistant".

import { useEffect, useMemo, useRef, useState } from "react";
import type { ChatCommand } from "../../chat";
import { Chat } from "../../chat";
import { reportUnhandled } from "../../chat/services";
import { usePlatformWords } from "../../chat/words";
import { elapsed } from "../../format/time";
import { shortcutLabel } from "../../format/shortcut";
import { transcriptText } from "../../format/transcript";
import { chatContextFor } from "../../prompts/context";
import { useStore, useStoreSlice } from "../../stores";
import { LevelMeter } from "../../widgets/LevelMeter";
import { ASSISTANT_ID } from "../conversations/search";
import { useClock } from "../shell/clock";
import { usePage } from "../shell/deps";
import { DRAG_REGION, installDragRegions } from "../shell/dragRegion";
import { useListen } from "../shell/useListen";
import { isMeetingCapture } from "../copilot/meeting";
import { callLine, callTitle } from "./callPrompt";
import { keyAction, keyHints } from "./keys";
import { createLongShot, longShotLine, MAX_PARTS } from "./longShot";
import { createPrefsSaver } from "./prefs";
import { COMPACT_SIZE, EXPANDED_SIZE } from "./sizes";
import { lastWordChips, stripSpeaker } from "./wordsStrip";
import "./assistant.css";

const drag = { [DRAG_REGION]: "" };

function WordsStrip() {
  const { capture } = usePage();
  const status = capture.useStatus();
  const segments = useStoreSlice(capture.store, (s) => s.segments);
  const now = useClock();
  if (!isMeetingCapture(status)) return <div className="words-strip selectable muted">No meeting is being captured</div>;
  const last = segments[segments.length - 1];
  return (
    <div className="words-strip selectable">
      <span className="words-label">
        {stripSpeaker(segments)} · {elapsed(now - status.started_at)}
      </span>
      {lastWordChips(last?.text ?? "").map((c, i) => (
        <span key={i} className="chip">
          {c}
        </span>
      ))}
    </div>
  );
}

/** The louder of the two inputs; the only part of the page that each level event redraws. */
function InputLevel() {
  const { capture } = usePage();
  const levels = useStoreSlice(capture.store, (s) => s.levels);
  return <LevelMeter level={Math.max(levels.mic, levels.system)} />;
}

export function FloatingAssistant() {
  const { api, bridge, capture, settings: settingsStore } = usePage();
  const words = usePlatformWords(api);
  const status = capture.useStatus();
  const settings = useStore(settingsStore.store);

  const [compact, setCompact] = useState(false);
  const [clickThrough, setClickThrough] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const [command, setCommand] = useState<ChatCommand | undefined>(undefined);
  const [panel, setPanel] = useState(() => ({
    opacity: settingsStore.current()?.assistant_opacity ?? 100,
    fontSize: settingsStore.current()?.assistant_font_size ?? 14,
  }));
  const [callApp, setCallApp] = useState("");

  const longShot = useMemo(() => createLongShot(() => api.screenshot()), [api]);
  const shot = useStore(longShot.store);
  const saver = useMemo(
    () =>
      createPrefsSaver(
        () => document.documentElement,
        (v) => {
          const current = settingsStore.current();
          if (current)
            settingsStore
              .save({ ...current, assistant_opacity: v.opacity, assistant_font_size: v.fontSize })
              .catch(reportUnhandled);
        },
      ),
    [settingsStore],
  );
  useEffect(() => () => saver.dispose(), [saver]);

  useEffect(() => installDragRegions(document, bridge.op), [bridge]);

  useEffect(() => {
    let live = true;
    api.clickThroughGet().then((on) => live && setClickThrough(on), reportUnhandled);
    return () => void (live = false);
  }, [api]);
  useListen<boolean>("assistant:click-through", (on) => setClickThrough(on === true));
  useListen<{ app?: string }>("meeting:detected", (p) => setCallApp(p?.app ?? ""));

  // A capture that starts answers the call prompt.
  useEffect(() => {
    if (status.active) setCallApp("");
  }, [status.active]);

  const meeting = isMeetingCapture(status);

  const resize = (toCompact: boolean) => {
    const size = toCompact ? COMPACT_SIZE : EXPANDED_SIZE;
    bridge.op("window|set_size", { ...size }).catch(reportUnhandled);
  };
  const setSize = (toCompact: boolean) => {
    setCompact(toCompact);
    resize(toCompact);
  };
  const expand = () => {
    if (compact) setSize(false);
  };
  const hand = (kind: "answer" | "screenshot") => {
    expand();
    setCommand({ id: Date.now(), kind });
  };
  const sendShot = () => {
    const images = longShot.takeAll();
    if (!images) return;
    expand();
    setCommand({ id: Date.now(), kind: "images", images });
  };

  const onKey = (e: KeyboardEvent) => {
    const action = keyAction(e, words.os === "macOS");
    if (action === "long-shot") {
      e.preventDefault();
      void longShot.take();
    } else if (action === "screenshot") {
      e.preventDefault();
      hand("screenshot");
    } else if (action === "answer" && meeting) {
      e.preventDefault();
      hand("answer");
    }
  };

  // On the window, so the keys act as soon as it has the focus, whatever element holds it.
  const keyHandler = useRef(onKey);
  keyHandler.current = onKey;
  useEffect(() => {
    const listener = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  const movePanel = (values: { opacity: number; fontSize: number }) => {
    setPanel(values);
    saver.change(values);
  };
  const flipAuto = () => {
    const current = settingsStore.current();
    if (current) settingsStore.save({ ...current, auto_answer: !current.auto_answer }).catch(reportUnhandled);
  };
  const startSession = () => {
    const app = callApp;
    void bridge
      .emit("go:meeting", { title: callTitle(app) })
      .then(() => api.showMain())
      .catch(reportUnhandled);
    setCallApp("");
  };

  const hints = keyHints(words.keys);
  const parts = shot.parts?.length ?? 0;
  const context = () => {
    const c = capture.current();
    return chatContextFor("assistant", c.status, transcriptText(c.segments), c.docs);
  };
  const lit = (on: boolean) => (on ? "indicator on" : "indicator");

  return (
    <main className={clickThrough ? "floating-assistant click-through" : "floating-assistant"}>
      {clickThrough && (
        <div className="banner click-through-banner">
          Click-through is on: clicks go to the window underneath. Turn it off with{" "}
          {shortcutLabel(settings?.click_through_shortcut ?? "", words.keys)} or the {words.menuBar} menu.
        </div>
      )}
      {words.overlayTitleBar && (
        <div className="title-strip" {...drag}>
          Tolvik
        </div>
      )}
      <div className="bar first-bar" {...drag}>
        <span
          className={lit(status.active && status.system)}
          title={status.active && status.system ? "System audio is being captured" : "System audio is not being captured"}
        >
          System
        </span>
        <span
          className={lit(status.active && status.mic)}
          title={status.active && status.mic ? "Microphone is being captured" : "Microphone is not being captured"}
        >
          Mic
        </span>
        <button
          type="button"
          disabled={!meeting}
          title="Suggest what to say next from the live transcript"
          onClick={() => hand("answer")}
        >
          Answer <kbd>{hints.answer}</kbd>
        </button>
        <button
          type="button"
          title="Capture your main display, without Tolvik, and answer what it shows"
          onClick={() => hand("screenshot")}
        >
          Screenshot <kbd>{hints.screenshot}</kbd>
        </button>
        <button
          type="button"
          className={shot.parts ? "pressed" : undefined}
          aria-pressed={shot.parts !== null}
          disabled={shot.taking}
          title="Capture a long page in parts: scroll, add a part, repeat, then send them together"
          onClick={() => {
            if (!shot.parts) void longShot.take();
          }}
        >
          Long shot <kbd>{hints.longShot}</kbd>
        </button>
        <button
          type="button"
          className="auto"
          title="Answer questions heard in the meeting without pressing Answer"
          onClick={flipAuto}
        >
          <span className={settings?.auto_answer ? "dot on" : "dot"} /> Auto
        </button>
        <span className="spacer" {...drag} />
        {status.active && (
          <button
            type="button"
            className="danger"
            title="Stop audio capture"
            onClick={() => void api.captureStop().catch(reportUnhandled)}
          >
            End
          </button>
        )}
      </div>
      <div className="bar second-bar">
        <InputLevel />
        <WordsStrip />
        <button type="button" title="Opacity and text size" onClick={() => setPanelOpen((o) => !o)}>
          Aa
        </button>
        <button type="button" onClick={() => setSize(!compact)}>
          {compact ? "Expand" : "Compact"}
        </button>
        <button type="button" onClick={() => void api.showMain().catch(reportUnhandled)}>
          Open app
        </button>
      </div>
      {shot.parts && (
        <div className="bar long-shot-bar">
          <span>{longShotLine(parts)}</span>
          <button type="button" disabled={shot.taking || parts >= MAX_PARTS} onClick={() => void longShot.take()}>
            {shot.taking ? "Capturing…" : parts >= MAX_PARTS ? "Max 10" : "Add part"}
          </button>
          <button type="button" disabled={shot.taking} onClick={sendShot}>
            Send {parts}
          </button>
          <button type="button" onClick={() => longShot.cancel()}>
            Cancel
          </button>
        </div>
      )}
      {shot.message && (
        <div className="bar message-bar">
          <span>{shot.message}</span>
          <button type="button" onClick={() => longShot.dismiss()}>
            Dismiss
          </button>
        </div>
      )}
      {panelOpen && (
        <div className="bar prefs-panel">
          <label>
            Opacity
            <input
              type="range"
              min={30}
              max={100}
              step={5}
              aria-label="Background opacity"
              value={panel.opacity}
              onChange={(e) => movePanel({ ...panel, opacity: Number(e.target.value) })}
            />
            <span>{panel.opacity}%</span>
          </label>
          <label>
            Text
            <input
              type="range"
              min={11}
              max={20}
              step={1}
              aria-label="Answer and transcript text size"
              value={panel.fontSize}
              onChange={(e) => movePanel({ ...panel, fontSize: Number(e.target.value) })}
            />
            <span>{panel.fontSize}px</span>
          </label>
          <button type="button" onClick={() => setPanelOpen(false)}>
            Done
          </button>
        </div>
      )}
      {callApp && (
        <div className="bar call-bar">
          <span>{callLine(callApp)}</span>
          <button type="button" onClick={startSession}>
            Start session
          </button>
          <button type="button" onClick={() => setCallApp("")}>
            Dismiss
          </button>
        </div>
      )}
      {!compact && (
        <div className="assistant-chat">
          <Chat
            compact
            purpose="assistant"
            conversationId={ASSISTANT_ID}
            autoAnswer={{
              delayMs: 0,
              canClaim: () => bridge.op<boolean>("window|is_visible").then((v) => v === true),
            }}
            command={command}
            onCommand={() => setCommand(undefined)}
            placeholder={
              meeting
                ? "Press Answer or Screenshot, or ask about the meeting in progress."
                : "Ask a question, or press Screenshot to ask about your screen."
            }
            context={context}
          />
        </div>
      )}
    </main>
  );
}
