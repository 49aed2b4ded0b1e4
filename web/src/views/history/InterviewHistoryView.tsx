// Interview History: the mock-interview sessions, each answer with its feedback, and the
// performance overview when no session is selected.

import { useEffect, useRef, useState } from "react";
import { INTERVIEWS } from "../../bridge/collections";
import type { Doc } from "../../bridge/types";
import { useServices } from "../../chat/services";
import { dateTimeLabel } from "../../format/time";
import { Markdown } from "../../markdown";
import { PerformanceOverview } from "../interview/PerformanceOverview";
import { ScoreBars } from "../interview/ScoreBars";
import { scoreText, type InterviewRecord } from "../interview/scoring";
import "../documents/records.css";
import "../interview/interview.css";
import "./history.css";
import { confirmWarning } from "../../bridge/confirm";

const heading = (r: Partial<InterviewRecord>) => `${r.category ?? ""}${r.role ? ` · ${r.role}` : ""}`;

export function sessionRowLine(r: Partial<InterviewRecord>, fallback: number): string {
  const date = dateTimeLabel(r.started_at ?? fallback);
  return typeof r.overall === "number" ? `${date} · ${scoreText(r.overall)}` : date;
}

export function InterviewHistoryView({ openId }: { openId?: string }) {
  const { api, bridge, report } = useServices();
  const [sessions, setSessions] = useState<Doc<InterviewRecord>[]>([]);
  const [selected, setSelected] = useState<string | null>(openId ?? null);
  const reloads = useRef(0);

  async function reload(): Promise<void> {
    const n = ++reloads.current;
    const list = await api.docList<InterviewRecord>(INTERVIEWS);
    if (n === reloads.current) setSessions(list);
  }

  useEffect(() => {
    reload().catch(report);
  }, []);

  async function remove(id: string) {
    if (!(await confirmWarning(bridge, "Delete this interview session?", "This permanently deletes the session, your answers and the feedback."))) return;
    await api.docDelete(INTERVIEWS, id);
    setSelected(null);
    await reload();
  }

  const current = sessions.find((s) => s.id === selected);
  const r = current?.data;
  const turns = Array.isArray(r?.turns) ? r.turns : [];
  return (
    <section className="view fill interview-history">
      <div className="head">
        <div>
          <h1>Interview History</h1>
          <p className="muted">Performance across practice sessions, and every answer with its feedback.</p>
        </div>
        {selected !== null && (
          <div className="actions">
            <button type="button" onClick={() => setSelected(null)}>
              Show performance
            </button>
          </div>
        )}
      </div>
      <div className="split">
        <div className="card pane">
          <div className="pane-body">
            {sessions.length === 0 ? (
              <div className="empty">No sessions yet.</div>
            ) : (
              sessions.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  className={s.id === selected ? "item on" : "item"}
                  aria-current={s.id === selected ? "true" : undefined}
                  onClick={() => setSelected(s.id)}
                >
                  <div className="t">{heading(s.data ?? {})}</div>
                  <div className="muted small">{sessionRowLine(s.data ?? {}, s.created_at)}</div>
                </button>
              ))
            )}
          </div>
        </div>
        {current && r ? (
          <div className="card pane">
            <div className="pane-head">
              <div>
                <div className="t">
                  <b>{heading(r)}</b>
                </div>
                <div className="muted small">
                  {dateTimeLabel(r.started_at ?? current.created_at)} · {turns.length} answered
                  {r.ended_at === undefined || r.ended_at === null ? " · not finished" : ""}
                </div>
              </div>
              <button type="button" onClick={() => remove(current.id).catch(report)}>
                Delete
              </button>
            </div>
            <div className="pane-body">
              <div className="turns">
                {r.scores && <ScoreBars scores={r.scores} />}
                {turns.map((t, i) => (
                  <div key={i} className="card tight col">
                    <b>
                      {i + 1}. {t.question}
                    </b>
                    <h4>Your answer</h4>
                    <p className="plain">{t.answer}</p>
                    {t.evaluation && (
                      <>
                        <h4>
                          Feedback <span className="tag ai">AI-generated</span>
                        </h4>
                        <p className="plain">{t.evaluation.feedback}</p>
                        <h4>Improved example answer</h4>
                        <Markdown text={t.evaluation.improved_answer ?? ""} />
                      </>
                    )}
                  </div>
                ))}
              </div>
            </div>
          </div>
        ) : (
          <div className="card pane">
            <div className="pane-body">
              <PerformanceOverview records={sessions.flatMap((s) => (s.data ? [s.data] : []))} />
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
