// The interview coach: set-up, questions read aloud, answers typed or spoken, scored feedback.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import { newId } from "../../bridge/ids";
import { INTERVIEWS } from "../../bridge/collections";
import { NO_SPEECH } from "../../chat/controller";
import { askOptions } from "../../chat/request";
import { useServices } from "../../chat/services";
import { extractJson } from "../../format/extractJson";
import { Markdown } from "../../markdown";
import { evaluationRequest, interviewQuestionsRequest } from "../../prompts/requests";
import { CopyButton } from "../../widgets/CopyButton";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import type { Navigate } from "../shell/nav";
import { ResumeCard, resumeOf, type Resume } from "./ResumeCard";
import { ScoreBars } from "./ScoreBars";
import { evaluationOf, scoreText, sessionScores, type Turn } from "./scoring";
import {
  INTERVIEW_TYPES,
  QUESTION_COUNTS,
  RESUME,
  RESUME_ID,
  currentIndex,
  interviewRecord,
  questionsOf,
  type Phase,
} from "./session";
import "../documents/records.css";
import "./interview.css";

interface Session {
  id: string;
  category: string;
  role: string;
  started_at: number;
  questions: string[];
  turns: Turn[];
  /** Set once the session is finished or ended; a late reply then changes nothing. */
  ended: boolean;
}

export function InterviewView({ navigate }: { navigate: Navigate }) {
  const { api, aiRequest, capture, report } = useServices();
  const status = capture.useStatus();

  const [phase, setPhase] = useState<Phase>("setup");
  const [resume, setResume] = useState<Resume | null>(null);
  const [type, setType] = useState<string>(INTERVIEW_TYPES[0]);
  const [role, setRole] = useState("");
  const [count, setCount] = useState(5);
  const [personalise, setPersonalise] = useState(true);
  const [readAloud, setReadAloud] = useState(true);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState("");
  const [session, setSession] = useState<Session | null>(null);
  const [answer, setAnswer] = useState("");
  const [spoken, setSpoken] = useState(false);
  const [recording, setRecording] = useState(false);

  const sessionRef = useRef<Session | null>(null);
  const stopRef = useRef<(() => Promise<string>) | null>(null);
  const saves = useRef<Promise<unknown>>(Promise.resolve());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    api
      .docGet<Resume>(RESUME, RESUME_ID)
      .then((doc) => {
        if (alive.current) setResume(resumeOf(doc?.data));
      })
      .catch(report);
    return () => {
      alive.current = false;
      // Leaving the view: the voice is silenced and a recording answer stops, so the
      // microphone is never left on.
      void api.ttsStop().catch(() => {});
      const stop = stopRef.current;
      stopRef.current = null;
      if (stop) void stop().catch(() => {});
      if (sessionRef.current) sessionRef.current.ended = true;
    };
  }, []);

  const stopSpeech = () => void api.ttsStop().catch(() => {});
  const speak = (text: string) => {
    if (readAloud && text !== "") void api.ttsSpeak(text).catch(() => {});
  };

  function show(s: Session) {
    sessionRef.current = s;
    setSession(s);
  }

  /** Writes the whole record; writes go out one after another in the order they were made. */
  function store(s: Session, endedAt?: number): Promise<void> {
    const record = interviewRecord(s, endedAt);
    const done = saves.current.then(() => api.docPut(INTERVIEWS, s.id, record));
    saves.current = done.catch(() => {});
    return done.then(() => {});
  }

  const captureRuns = status.active;
  const personalised = personalise && resume !== null;

  async function start() {
    setPhase("preparing");
    setError("");
    try {
      const body = interviewQuestionsRequest({ type, role, count, personalised, resume: resume?.text ?? "" });
      const reply = await aiRequest(askOptions(body)).promise;
      const questions = questionsOf(extractJson(reply.text), count);
      if (!alive.current) return;
      const s: Session = { id: newId(), category: type, role: role.trim(), started_at: Date.now(), questions, turns: [], ended: false };
      show(s);
      setAnswer("");
      setSpoken(false);
      setPhase("question");
      speak(questions[0]!);
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      setPhase("setup");
    }
  }

  async function record() {
    setError("");
    const stop = stopRef.current;
    if (!stop) {
      try {
        await api.ttsStop().catch(() => {});
        const fn = await capture.startVoice();
        if (!alive.current) {
          void fn().catch(() => {});
          return;
        }
        stopRef.current = fn;
        setRecording(true);
      } catch (e) {
        stopRef.current = null;
        setError(errorText(e));
      }
      return;
    }
    stopRef.current = null;
    setRecording(false);
    setBusy("Transcribing…");
    try {
      const text = await stop();
      if (!alive.current) return;
      setBusy("");
      if (text === "") {
        setError(NO_SPEECH);
        return;
      }
      setAnswer((a) => (a.trim() !== "" ? `${a} ${text}` : text));
      setSpoken(true);
    } catch (e) {
      setBusy("");
      setError(errorText(e));
    }
  }

  async function submit() {
    const s = sessionRef.current;
    if (!s) return;
    const text = answer.trim();
    const question = s.questions[s.turns.length] ?? "";
    setPhase("evaluating");
    setError("");
    try {
      const body = evaluationRequest({ type: s.category, role: s.role, voice: spoken, question, answer: text });
      const reply = await aiRequest(askOptions(body)).promise;
      const evaluation = evaluationOf(extractJson(reply.text));
      // The session was ended (or the view left) while this answer was being judged: the
      // ended record stays as it was stored.
      if (s.ended || sessionRef.current !== s) return;
      const next: Session = { ...s, turns: [...s.turns, { question, answer: text, evaluation }] };
      show(next);
      setPhase("feedback");
      store(next).catch((e) => {
        if (alive.current) setError(errorText(e));
      });
    } catch (e) {
      if (s.ended || sessionRef.current !== s || !alive.current) return;
      if (sessionRef.current.turns.length === s.turns.length) setPhase("question");
      setError(errorText(e));
    }
  }

  function next() {
    const s = sessionRef.current;
    if (!s) return;
    stopSpeech();
    setAnswer("");
    setSpoken(false);
    if (s.turns.length >= s.questions.length) {
      s.ended = true;
      setPhase("done");
      store(s, Date.now()).catch((e) => setError(errorText(e)));
      return;
    }
    setPhase("question");
    speak(s.questions[s.turns.length] ?? "");
  }

  async function end() {
    const s = sessionRef.current;
    if (!s) return;
    stopSpeech();
    s.ended = true;
    const stop = stopRef.current;
    stopRef.current = null;
    setRecording(false);
    setBusy("");
    if (stop) await stop().catch(() => "");
    setAnswer("");
    setSpoken(false);
    if (s.turns.length > 0) {
      setPhase("done");
      store(s, Date.now()).catch((e) => setError(errorText(e)));
    } else {
      setPhase("setup");
    }
  }

  function readCurrent(question: string) {
    setError("");
    api.ttsSpeak(question).catch((e) => setError(errorText(e)));
  }

  if (phase === "setup" || phase === "preparing") {
    return (
      <section className="view fill interview">
        <div className="head">
          <div>
            <h1>Interview Coach</h1>
            <p className="muted">Practice aloud, get scored feedback and an improved example answer for each question.</p>
          </div>
          <div className="actions">
            <button type="button" onClick={() => navigate("interviews")}>
              Performance and history
            </button>
          </div>
        </div>
        <ErrorNotice error={error} />
        <div className="card col">
          <h3>Mock interview</h3>
          <label>
            Interview type
            <select value={type} onChange={(e) => setType(e.target.value)}>
              {INTERVIEW_TYPES.map((t) => (
                <option key={t}>{t}</option>
              ))}
            </select>
          </label>
          <label>
            Target role (optional)
            <input value={role} placeholder="Senior backend engineer" onChange={(e) => setRole(e.target.value)} />
          </label>
          <label>
            Number of questions
            <select value={count} onChange={(e) => setCount(Number(e.target.value))}>
              {QUESTION_COUNTS.map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </label>
          <label className="switch">
            <input
              type="checkbox"
              role="switch"
              checked={personalised}
              disabled={resume === null}
              onChange={(e) => setPersonalise(e.target.checked)}
            />
            Personalize questions from my resume
            {resume === null && <span className="muted"> · upload one first</span>}
          </label>
          <label className="switch">
            <input type="checkbox" role="switch" checked={readAloud} onChange={(e) => setReadAloud(e.target.checked)} />
            Interviewer reads questions aloud
          </label>
          {captureRuns && <p className="muted">Stop the current audio capture before starting an interview.</p>}
          <div>
            <button type="button" className="primary" disabled={phase === "preparing" || captureRuns} onClick={() => void start()}>
              {phase === "preparing" ? "Preparing questions…" : "Start interview"}
            </button>
          </div>
        </div>
        <ResumeCard resume={resume} busy={busy} setResume={setResume} setBusy={setBusy} setError={setError} />
      </section>
    );
  }

  const s = session!;
  const turns = s.turns.length;

  if (phase === "done") {
    const { scores, overall } = sessionScores(s.turns);
    return (
      <section className="view fill interview">
        <div className="head">
          <div>
            <h1>Session complete</h1>
            <p className="muted">
              {s.category} · {turns} question{turns === 1 ? "" : "s"} answered
            </p>
          </div>
          <div className="actions">
            <button type="button" onClick={() => navigate("interviews", s.id)}>
              Review answers
            </button>
            <button
              type="button"
              className="primary"
              onClick={() => {
                setError("");
                setPhase("setup");
              }}
            >
              New interview
            </button>
          </div>
        </div>
        <ErrorNotice error={error} />
        {scores && overall !== undefined && (
          <>
            <div className="card">
              <h3>Overall</h3>
              <div className="big-number">{scoreText(overall)}</div>
            </div>
            <div className="card">
              <h3>Scores</h3>
              <ScoreBars scores={scores} />
            </div>
          </>
        )}
      </section>
    );
  }

  const n = s.questions.length;
  const index = currentIndex(phase, turns);
  const question = s.questions[index] ?? "";
  const last = phase === "feedback" ? s.turns[turns - 1] : undefined;
  const evaluation = last?.evaluation;
  const evaluating = phase === "evaluating";
  const otherCapture = status.active && !recording;
  return (
    <section className="view fill interview">
      <div className="head">
        <div>
          <h1>
            Question {Math.min(index + 1, n)} of {n}
          </h1>
          <p className="muted">
            {s.category}
            {s.role !== "" ? ` · ${s.role}` : ""}
          </p>
        </div>
        <div className="actions">
          <button type="button" onClick={() => void end()}>
            End session
          </button>
        </div>
      </div>
      <div className="card col">
        <div className="pane-head">
          <span className="tag ai">AI interviewer</span>
          <button type="button" onClick={() => readCurrent(question)}>
            Read aloud
          </button>
        </div>
        <p className="question-text">{question}</p>
      </div>
      <ErrorNotice error={error} />
      {phase !== "feedback" ? (
        <div className="card col">
          <h3>Your answer</h3>
          <textarea
            rows={7}
            value={answer}
            disabled={evaluating}
            placeholder={recording ? "Listening… press Stop when you finish." : "Record your answer, or type it here."}
            onChange={(e) => setAnswer(e.target.value)}
          />
          <div className="actions">
            <button
              type="button"
              className={recording ? "danger" : undefined}
              disabled={evaluating || busy !== "" || otherCapture}
              onClick={() => void record()}
            >
              {recording ? "Stop recording" : answer.trim() !== "" ? "Record more" : "Record answer"}
            </button>
            {busy !== "" && <span className="muted">{busy}</span>}
            <button
              type="button"
              className="primary"
              disabled={answer.trim() === "" || evaluating || recording}
              onClick={() => void submit()}
            >
              {evaluating ? "Evaluating…" : "Submit answer"}
            </button>
          </div>
        </div>
      ) : (
        evaluation && (
          <>
            <div className="card col">
              <div className="pane-head">
                <h3>Feedback</h3>
                <span className="tag ai">AI-generated</span>
              </div>
              <p>{evaluation.feedback}</p>
              {evaluation.strengths.length > 0 && (
                <>
                  <h4>What worked</h4>
                  <ul>
                    {evaluation.strengths.map((t, i) => (
                      <li key={i}>{t}</li>
                    ))}
                  </ul>
                </>
              )}
              {evaluation.improvements.length > 0 && (
                <>
                  <h4>To improve</h4>
                  <ul>
                    {evaluation.improvements.map((t, i) => (
                      <li key={i}>{t}</li>
                    ))}
                  </ul>
                </>
              )}
              <ScoreBars scores={evaluation.scores} />
            </div>
            <div className="card col">
              <div className="pane-head">
                <h3>Improved example answer</h3>
                <CopyButton text={evaluation.improved_answer} />
              </div>
              <Markdown text={evaluation.improved_answer} />
              <div>
                <button type="button" className="primary" onClick={next}>
                  {turns >= n ? "Finish" : "Next question"}
                </button>
              </div>
            </div>
          </>
        )
      )}
    </section>
  );
}
