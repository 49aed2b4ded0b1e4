// Meeting History: the recorded meetings, searched by title, summary and transcript.

import { useEffect, useRef, useState } from "react";
import { MEETINGS } from "../../bridge/collections";
import type { Doc } from "../../bridge/types";
import { useServices } from "../../chat/services";
import { MeetingDetail } from "./MeetingDetail";
import { SEARCH_DELAY_MS, matchTable, rowLine, type MatchTable, type MeetingData } from "./meetings";
import "../documents/records.css";
import "./history.css";

export function MeetingHistoryView({ openId }: { openId?: string }) {
  const { api, capture, report } = useServices();
  const status = capture.useStatus();
  const [meetings, setMeetings] = useState<Doc<MeetingData>[]>([]);
  const [search, setSearch] = useState("");
  const [matches, setMatches] = useState<MatchTable | null>(null);
  const [selected, setSelected] = useState<string | null>(openId ?? null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchRef = useRef("");
  const reloads = useRef(0);

  async function reload(): Promise<void> {
    const n = ++reloads.current;
    const list = await api.docList<MeetingData>(MEETINGS);
    if (n === reloads.current) setMeetings(list);
  }

  useEffect(() => {
    reload().catch(report);
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  function changeSearch(text: string) {
    setSearch(text);
    searchRef.current = text;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const q = text.trim();
    if (q === "") {
      setMatches(null);
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      Promise.all([api.docSearch(MEETINGS, q), api.segSearch(q)])
        .then(([docs, segs]) => {
          if (searchRef.current === text) setMatches(matchTable(docs, segs));
        })
        .catch(report);
    }, SEARCH_DELAY_MS);
  }

  const rows = matches ? meetings.filter((m) => matches.has(m.id)) : meetings;
  const meeting = meetings.find((m) => m.id === selected);
  return (
    <section className="view fill meeting-history">
      <div className="head">
        <div>
          <h1>Meeting History</h1>
          <p className="muted">Search titles, summaries and transcripts.</p>
        </div>
      </div>
      <div className="split">
        <div className="card pane">
          <div className="pane-head">
            <input type="search" aria-label="Search meetings" placeholder="Search meetings" value={search} onChange={(e) => changeSearch(e.target.value)} />
          </div>
          <div className="pane-body">
            {rows.length === 0 ? (
              <div className="empty">{matches ? "No matches." : "No meetings yet."}</div>
            ) : (
              rows.map((m) => (
                <button
                  key={m.id}
                  type="button"
                  className={m.id === selected ? "item on" : "item"}
                  aria-current={m.id === selected ? "true" : undefined}
                  onClick={() => setSelected(m.id)}
                >
                  <div className="t">{m.data?.title ?? ""}</div>
                  <div className="muted small">{rowLine(m.data?.started_at ?? m.created_at, matches?.get(m.id))}</div>
                </button>
              ))
            )}
          </div>
        </div>
        {meeting ? (
          <MeetingDetail
            key={meeting.id}
            meeting={meeting}
            search={search}
            capturing={status.active && status.session_id === meeting.id}
            reload={reload}
            deleted={() => setSelected(null)}
          />
        ) : (
          <div className="card pane">
            <div className="empty">Select a meeting.</div>
          </div>
        )}
      </div>
    </section>
  );
}
