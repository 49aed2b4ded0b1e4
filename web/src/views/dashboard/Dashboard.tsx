// "Sessions": past and running meetings and mock interviews, and what setup is missing.

import { useEffect, useMemo, useState } from "react";
import { INTERVIEWS, MEETINGS } from "../../bridge/collections";
import type { Doc } from "../../bridge/types";
import { dateLabel } from "../../format/time";
import { useClock } from "../shell/clock";
import { usePage } from "../shell/deps";
import { Icon } from "../shell/icons";
import type { Navigate } from "../shell/nav";
import {
  dashboardRows,
  filterRows,
  plural,
  setupNotice,
  type InterviewData,
  type MeetingData,
  type Row,
  type Tab,
} from "./rows";

const TABS: ReadonlyArray<{ id: Tab; label: string }> = [
  { id: "all", label: "All" },
  { id: "meeting", label: "Meetings" },
  { id: "mock", label: "Mock" },
];

const STATE_BADGE = { live: "Live", open: "Not finished", ended: "Ended" } as const;

function open(row: Row, navigate: Navigate): void {
  if (row.state === "live") navigate("meeting");
  else if (row.kind === "meeting") navigate("meetings", row.id);
  else navigate("interviews", row.id);
}

function SessionRow({ row, navigate, now }: { row: Row; navigate: Navigate; now: number }) {
  const action = row.state === "live" ? "Join session" : row.kind === "meeting" ? "View transcript" : "View feedback";
  return (
    <tr className="session-row" onDoubleClick={() => open(row, navigate)}>
      <td>
        <span className="session-cell">
          <Icon name={row.kind === "meeting" ? "mic" : "coach"} />
          <span>
            <span className="session-title">{row.title}</span>
            <span className="session-sub muted">{row.sub}</span>
          </span>
        </span>
      </td>
      <td>{row.kind === "meeting" ? "Meeting" : "Mock"}</td>
      <td>{row.duration}</td>
      <td>{row.score}</td>
      <td>{dateLabel(row.created, now)}</td>
      <td>
        <span className={`badge state-${row.state}`}>{STATE_BADGE[row.state]}</span>
      </td>
      <td>
        <button type="button" className={row.state === "live" ? "dark" : undefined} onClick={() => open(row, navigate)}>
          {action}
        </button>
      </td>
    </tr>
  );
}

function GroupRow({ label, count }: { label: string; count: number }) {
  return (
    <tr className="group-row">
      <th colSpan={7} scope="colgroup">
        {label} <span className="count">{count}</span>
      </th>
    </tr>
  );
}

export function Dashboard({ navigate }: { navigate: Navigate }) {
  const { api, settings, capture } = usePage();
  const s = settings.useSettings();
  const status = capture.useStatus();
  const now = useClock();
  const [meetings, setMeetings] = useState<Doc<MeetingData>[]>([]);
  const [interviews, setInterviews] = useState<Doc<InterviewData>[]>([]);
  const [hasKey, setHasKey] = useState(true);
  const [hasModel, setHasModel] = useState(true);
  const [tab, setTab] = useState<Tab>("all");
  const [query, setQuery] = useState("");

  const provider = s.provider;
  const whisperModel = s.whisper_model;
  const active = status.active;

  useEffect(() => {
    let gone = false;
    const keep = <T,>(set: (v: T) => void) => (v: T) => void (gone || set(v));
    // No error display: a failure keeps the last value and reaches the diagnostic log.
    void api.docList<MeetingData>(MEETINGS).then(keep(setMeetings));
    void api.docList<InterviewData>(INTERVIEWS).then(keep(setInterviews));
    void api.keyStatus(provider).then(keep((ok: boolean) => setHasKey(ok === true)));
    void api
      .modelList()
      .then(keep((list) => setHasModel(list.some((m) => m.installed && m.name === whisperModel))));
    return () => void (gone = true);
  }, [api, provider, whisperModel, active]);

  const liveSession = status.active ? status.session_id : null;
  const rows = useMemo(() => dashboardRows(meetings, interviews, liveSession), [meetings, interviews, liveSession]);
  const shown = filterRows(rows, tab, query);
  const live = shown.filter((r) => r.state === "live");
  const past = shown.filter((r) => r.state !== "live");
  const notice = setupNotice(hasKey, hasModel);

  return (
    <section className="view dashboard">
      <header className="view-head">
        <div>
          <h1>Sessions</h1>
          <p className="muted">Start a meeting or a mock interview, and review past sessions.</p>
        </div>
        <div className="head-actions">
          <button type="button" onClick={() => navigate("interview")}>
            Mock interview
          </button>
          <button type="button" className="primary" onClick={() => navigate("meeting")}>
            Create session
          </button>
        </div>
      </header>
      <div className="tabs-row">
        <div role="tablist" aria-label="Session kinds" className="tabs">
          {TABS.map((t) => (
            <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
              {t.label}
            </button>
          ))}
        </div>
        <span className="muted session-count">{plural(shown.length, "Session")}</span>
      </div>
      {notice && (
        <div className="notice warn setup-notice">
          {notice}{" "}
          <button type="button" onClick={() => navigate("settings")}>
            Open Settings
          </button>
        </div>
      )}
      <input
        type="search"
        className="search"
        placeholder="Search sessions"
        aria-label="Search sessions"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {rows.length === 0 ? (
        <div className="empty">
          <h2>No sessions yet</h2>
          <p className="muted">Create a session to transcribe a meeting and get answers while it runs.</p>
        </div>
      ) : (
        <table className="sessions">
          <thead>
            <tr>
              <th scope="col">Session</th>
              <th scope="col">Mode</th>
              <th scope="col">Duration</th>
              <th scope="col">Score</th>
              <th scope="col">Created</th>
              <th scope="col">State</th>
              <th scope="col">
                <span className="visually-hidden">Action</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {live.length > 0 && <GroupRow label="Active sessions" count={live.length} />}
            {live.map((r) => (
              <SessionRow key={r.id} row={r} navigate={navigate} now={now} />
            ))}
            <GroupRow label="Past sessions" count={past.length} />
            {past.map((r) => (
              <SessionRow key={`${r.kind}:${r.id}`} row={r} navigate={navigate} now={now} />
            ))}
            {past.length === 0 && (
              <tr>
                <td colSpan={7} className="muted">
                  {query.trim() !== "" ? "No sessions match your search." : "Nothing here yet."}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      )}
    </section>
  );
}
