// One meeting: its summary (generated, streamed, edited), transcript and bookmarks.

import { useEffect, useRef, useState } from "react";
import { MEETINGS } from "../../bridge/collections";
import { errorText } from "../../bridge/errors";
import type { Doc, Segment } from "../../bridge/types";
import { askOptions } from "../../chat/request";
import { useServices } from "../../chat/services";
import { dateTimeLabel } from "../../format/time";
import { transcriptText } from "../../format/transcript";
import { Markdown } from "../../markdown";
import { summaryRequest } from "../../prompts/requests";
import { CopyButton } from "../../widgets/CopyButton";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import { NO_TRANSCRIPT, exportFileName, meetingMarkdown, shownSegments, type MeetingData } from "./meetings";
import { TranscriptView } from "../copilot/TranscriptView";
import { confirmWarning } from "../../bridge/confirm";

type Tab = "summary" | "transcript" | "bookmarks";
const TABS: Array<[Tab, string]> = [
  ["summary", "Summary"],
  ["transcript", "Transcript"],
  ["bookmarks", "Bookmarks"],
];

interface Props {
  meeting: Doc<MeetingData>;
  search: string;
  /** The meeting is being captured now. */
  capturing: boolean;
  reload(): Promise<void>;
  deleted(): void;
}

export function MeetingDetail({ meeting, search, capturing, reload, deleted }: Props) {
  const { api, bridge, aiRequest, report } = useServices();
  const data = meeting.data ?? {};
  const title = data.title ?? "";
  const startedAt = data.started_at ?? meeting.created_at;
  const [segments, setSegments] = useState<Segment[]>([]);
  const [tab, setTab] = useState<Tab>("summary");
  const [summary, setSummary] = useState(data.summary ?? "");
  const [editing, setEditing] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState("");
  const alive = useRef(true);
  const stored = useRef(data.summary ?? "");
  stored.current = data.summary ?? stored.current;

  useEffect(() => {
    alive.current = true;
    api
      .segList(meeting.id)
      .then((list) => {
        if (alive.current) setSegments(list);
      })
      .catch(report);
    return () => {
      alive.current = false;
    };
  }, []);

  /** Sets `summary` on the record as it is stored now, so fields written meanwhile stay. */
  async function saveSummary(text: string): Promise<void> {
    const current = await api.docGet<MeetingData>(MEETINGS, meeting.id);
    await api.docPut<MeetingData>(MEETINGS, meeting.id, { ...(current?.data ?? data), summary: text });
    stored.current = text;
  }

  async function generate() {
    if (segments.length === 0) {
      setError(NO_TRANSCRIPT);
      return;
    }
    setGenerating(true);
    setError("");
    setEditing(false);
    try {
      const reply = await aiRequest(
        askOptions(summaryRequest(title, segments), (text) => {
          if (alive.current) setSummary(text);
        }),
      ).promise;
      if (alive.current) setSummary(reply.text);
      await saveSummary(reply.text);
      await reload();
    } catch (e) {
      if (alive.current) {
        setError(errorText(e));
        setSummary(stored.current);
      }
    } finally {
      if (alive.current) setGenerating(false);
    }
  }

  async function toggleEdit() {
    if (!editing) {
      setEditing(true);
      return;
    }
    await saveSummary(summary);
    await reload();
    if (alive.current) setEditing(false);
  }

  async function exportFile() {
    setError("");
    try {
      await api.saveTextFile(exportFileName(title), meetingMarkdown(title, startedAt, summary, segments));
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function remove() {
    if (capturing) return;
    if (!(await confirmWarning(bridge, `Delete "${title}"?`, "This permanently deletes the meeting, its transcript and its summary."))) return;
    await api.meetingDelete(meeting.id);
    deleted();
    await reload();
  }

  const bookmarked = (id: number, on: boolean) => {
    if (alive.current) setSegments((list) => list.map((s) => (s.id === id ? { ...s, bookmarked: on } : s)));
  };

  const shown = tab === "summary" ? [] : shownSegments(segments, tab, search);
  return (
    <div className="card pane meeting-detail">
      <div className="pane-head">
        <div>
          <div className="t">
            <b>{title}</b>
          </div>
          <div className="muted small">
            {dateTimeLabel(startedAt)} · {segments.length} transcript lines
          </div>
        </div>
        <div className="actions">
          <button type="button" onClick={() => void exportFile()}>
            Export
          </button>
          <button
            type="button"
            disabled={capturing}
            title={capturing ? "This meeting is being recorded." : undefined}
            onClick={() => remove().catch(report)}
          >
            Delete
          </button>
        </div>
      </div>
      <div className="pane-head">
        <div className="segctl" role="tablist">
          {TABS.map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className={tab === id ? "on" : undefined} onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </div>
        <div className="actions">
          {tab === "summary" ? (
            <>
              {(summary !== "" || editing) && !generating && (
                <>
                  <CopyButton text={summary} label="Copy notes" />
                  <button type="button" onClick={() => toggleEdit().catch(report)}>
                    {editing ? "Save edits" : "Edit"}
                  </button>
                </>
              )}
              <button type="button" className="primary" disabled={generating} onClick={() => void generate()}>
                {generating ? "Generating…" : summary !== "" ? "Regenerate" : "Generate summary"}
              </button>
            </>
          ) : (
            <CopyButton text={transcriptText(shown)} label="Copy transcript" />
          )}
        </div>
      </div>
      <ErrorNotice error={error} />
      <div className="pane-body">
        {tab === "summary" ? (
          editing ? (
            <textarea aria-label="Summary" value={summary} onChange={(e) => setSummary(e.target.value)} />
          ) : summary !== "" ? (
            <>
              <span className="tag ai">AI-generated</span>
              <Markdown text={summary} />
            </>
          ) : (
            <div className="empty">
              No summary yet. Generate one to get decisions, action items, open questions and a draft follow-up email.
            </div>
          )
        ) : (
          <TranscriptView
            segments={shown}
            empty={tab === "bookmarks" ? "No bookmarked moments." : "No transcript lines."}
            onBookmark={bookmarked}
          />
        )}
      </div>
    </div>
  );
}
