// The meeting view: a set-up form before a meeting, the live transcript beside a chat while
// its capture runs. One view object serves both, so the form keeps its values.

import { useEffect, useState } from "react";
import { DOCUMENTS } from "../../bridge/collections";
import { errorText } from "../../bridge/errors";
import type { Doc } from "../../bridge/types";
import { Chat } from "../../chat";
import { transcriptText } from "../../format/transcript";
import { chatContextFor } from "../../prompts/context";
import { MEETING_QUICK_ACTIONS } from "../../prompts/canned";
import { useStoreSlice } from "../../stores";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import { PermissionButtons } from "../../widgets/PermissionButtons";
import { usePage } from "../shell/deps";
import type { Navigate } from "../shell/nav";
import { useWords } from "../shell/words";
import { isMeetingCapture, startMeeting, stopMeeting } from "./meeting";
import { TranscriptView } from "./TranscriptView";
import "./copilot.css";

export const LISTENING_EMPTY = "Listening. Speech appears here a moment after each pause.";

interface DocumentData {
  title?: string;
}

/** The sources a capture runs, as the live view's head names them. */
export function sourcesText(status: { mic: boolean; system: boolean }): string {
  return [status.mic && "microphone", status.system && "system audio"].filter(Boolean).join(" and ");
}

function Switch({ label, note, checked, onChange }: { label: string; note?: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <label className="switch-row">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        {label}
        {note && <span className="muted">{note}</span>}
      </span>
    </label>
  );
}

export function MeetingCopilot({ navigate, title: initialTitle }: { navigate: Navigate; title?: string }) {
  const { api, capture, settings: settingsStore } = usePage();
  const words = useWords();
  const status = capture.useStatus();
  const segments = useStoreSlice(capture.store, (s) => s.segments);
  const meetingDocs = useStoreSlice(capture.store, (s) => s.docs);
  const captureError = useStoreSlice(capture.store, (s) => s.error);
  const settings = settingsStore.useSettings();

  const [title, setTitle] = useState(initialTitle ?? "");
  const [mic, setMic] = useState(() => settings.capture_mic);
  const [system, setSystem] = useState(() => settings.capture_system);
  const [ticked, setTicked] = useState<string[]>([]);
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [modelReady, setModelReady] = useState(true);
  const [saved, setSaved] = useState<string | null>(null);
  const [docs, setDocs] = useState<Doc<DocumentData>[]>([]);

  useEffect(() => {
    let live = true;
    api.docList<DocumentData>(DOCUMENTS).then((list) => live && setDocs(list), () => undefined);
    return () => void (live = false);
  }, [api]);

  const model = settings.whisper_model;
  useEffect(() => {
    if (model === undefined) return;
    let live = true;
    api.modelList().then(
      (list) => live && setModelReady(list.some((m) => m.name === model && m.installed)),
      () => undefined,
    );
    return () => void (live = false);
  }, [api, model]);

  const live = isMeetingCapture(status);

  const start = async () => {
    setBusy(true);
    setError("");
    try {
      await startMeeting(api, { title, mic, system, documents: ticked, consent });
      setSaved(null);
    } catch (e) {
      setError(errorText(e));
    }
    setBusy(false);
  };

  const stop = async () => {
    setBusy(true);
    const id = status.session_id;
    try {
      await stopMeeting(api, id);
      setSaved(id);
      setConsent(false);
      setTitle("");
    } catch (e) {
      setError(errorText(e));
    }
    setBusy(false);
  };

  const tick = (id: string, on: boolean) =>
    setTicked((list) => (on ? [...list.filter((d) => d !== id), id] : list.filter((d) => d !== id)));

  if (live) {
    const context = () => {
      const c = capture.current();
      return chatContextFor("meeting", c.status, transcriptText(c.segments), c.docs);
    };
    return (
      <section className="view fill copilot-live">
        <div className="head">
          <div>
            <h1>Meeting in progress</h1>
            <p className="muted">
              Capturing {sourcesText(status)}. Transcribed on {words.thisComputer}.
            </p>
          </div>
          <button type="button" className="danger" disabled={busy} onClick={() => void stop()}>
            {busy ? "Finishing…" : "Stop and save"}
          </button>
        </div>
        <ErrorNotice error={error || captureError} />
        <div className="split copilot-panes">
          <div className="card pane">
            <div className="pane-head">
              <h2>Live transcript</h2>
              <span className="muted small">Star a line to bookmark it</span>
            </div>
            <div className="pane-body">
              <TranscriptView
                segments={segments}
                follow
                empty={LISTENING_EMPTY}
                onBookmark={(id, on) => capture.patchSegment(id, { bookmarked: on })}
              />
            </div>
          </div>
          <div className="card pane">
            <div className="pane-head">
              <h2>Copilot</h2>
              <span className="muted small">
                {meetingDocs.trim() !== "" ? "Answers use the transcript and your documents" : "Answers use the transcript so far"}
              </span>
            </div>
            <Chat
              purpose="meeting"
              tools
              autoAnswer={{ delayMs: 250 }}
              canAnswer={segments.length > 0}
              quick={MEETING_QUICK_ACTIONS}
              placeholder="Ask about what is being discussed."
              context={context}
            />
          </div>
        </div>
      </section>
    );
  }

  const canStart = !busy && consent && (mic || system) && !status.active;
  return (
    <section className="view fill copilot-setup">
      <div className="head">
        <div>
          <h1>Meeting Copilot</h1>
          <p className="muted">Works alongside Zoom, Google Meet, Microsoft Teams and other desktop meeting apps.</p>
        </div>
      </div>
      {saved && (
        <div className="notice">
          <span>Meeting saved. Generate a summary, action items and a follow-up email from its transcript.</span>
          <button type="button" onClick={() => navigate("meetings", saved)}>
            Open meeting
          </button>
        </div>
      )}
      {!modelReady && (
        <div className="notice">
          <span>No speech model is installed yet. Transcription needs one (downloaded once, then runs offline).</span>
          <button type="button" onClick={() => navigate("settings")}>
            Open Settings
          </button>
        </div>
      )}
      <div className="card">
        <h2>New meeting</h2>
        <label className="field">
          <span>Title (optional)</span>
          <input value={title} placeholder="Weekly sync" onChange={(e) => setTitle(e.target.value)} />
        </label>
        <Switch label="Microphone " note={'· your voice, labeled "You"'} checked={mic} onChange={setMic} />
        <Switch label="System audio " note={'· other participants, labeled "Others"'} checked={system} onChange={setSystem} />
        {docs.length > 0 && (
          <div className="copilot-docs">
            <h3>Documents to reference in answers</h3>
            {docs.map((d) => (
              <Switch key={d.id} label={d.data?.title ?? ""} checked={ticked.includes(d.id)} onChange={(on) => tick(d.id, on)} />
            ))}
          </div>
        )}
        <Switch
          label="I have informed the participants, and recording and transcribing this conversation is permitted where we are."
          checked={consent}
          onChange={setConsent}
        />
        <ErrorNotice error={error} />
        <button type="button" className="primary" disabled={!canStart} onClick={() => void start()}>
          {busy ? "Starting…" : "Start capture"}
        </button>
        <p className="muted small">
          Nothing is captured until you press Start. A red indicator stays visible while capture runs, here and in the{" "}
          {words.menuBar}.
        </p>
      </div>
      <div className="card">
        <h2>Before you start</h2>
        <p>
          <b>Permissions.</b> {words.texts.permissions}
        </p>
        <PermissionButtons api={api} buttons={words.texts.copilotPanes} />
        <p>
          <b>Speakers.</b> Tolvik separates your microphone from everyone else. It does not tell remote participants apart
          from one another.
        </p>
        <p>
          <b>Headphones help.</b> With speakers, your microphone also picks up the other side, so their words can appear
          under both labels.
        </p>
        <p>
          <b>Privacy.</b> Audio stays on {words.thisComputer} and is discarded after transcription. Transcript text is sent
          to your AI provider (Claude or OpenAI) only when you ask a question or generate a summary.
        </p>
      </div>
    </section>
  );
}
