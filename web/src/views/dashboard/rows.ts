// The dashboard's rows: one per stored meeting and mock interview.

import type { Doc } from "../../bridge/types";
import { duration } from "../../format/time";
import { scoreText } from "../interview/scoring";

export type RowKind = "meeting" | "mock";
export type RowState = "live" | "ended" | "open";

export interface Row {
  id: string;
  kind: RowKind;
  title: string;
  sub: string;
  duration: string;
  score: string;
  created: number;
  state: RowState;
}

export interface MeetingData {
  title?: string;
  started_at?: number;
  ended_at?: number | null;
  summary?: unknown;
}

export interface InterviewData {
  category?: string;
  role?: string;
  turns?: unknown[];
  overall?: number | null;
  started_at?: number;
  ended_at?: number | null;
}

export function meetingRow(doc: Doc<MeetingData>, liveSession: string | null): Row {
  const m = doc.data;
  const live = liveSession !== null && doc.id === liveSession;
  return {
    id: doc.id,
    kind: "meeting",
    title: m.title ?? "",
    sub: live ? "Capturing now" : m.summary ? "Summary ready" : "Transcript",
    duration: live ? "—" : duration(m.started_at ?? 0, m.ended_at),
    score: "—",
    created: m.started_at ?? 0,
    state: live ? "live" : "ended",
  };
}

export function interviewRow(doc: Doc<InterviewData>): Row {
  const i = doc.data;
  const turns = Array.isArray(i.turns) ? i.turns.length : 0;
  return {
    id: doc.id,
    kind: "mock",
    title: `${i.category ?? ""} interview`,
    sub: i.role ? i.role : `${turns} question${turns === 1 ? "" : "s"} answered`,
    duration: duration(i.started_at ?? 0, i.ended_at),
    score: typeof i.overall === "number" ? scoreText(i.overall) : "—",
    created: i.started_at ?? 0,
    state: i.ended_at ? "ended" : "open",
  };
}

/** Both lists as rows, newest first. `liveSession` is the running capture's session, if any. */
export function dashboardRows(
  meetings: Doc<MeetingData>[],
  interviews: Doc<InterviewData>[],
  liveSession: string | null,
): Row[] {
  return [...meetings.map((m) => meetingRow(m, liveSession)), ...interviews.map(interviewRow)].sort(
    (a, b) => b.created - a.created,
  );
}

export type Tab = "all" | "meeting" | "mock";

/** The rows of the tab that match the query (trimmed, case-insensitive, title and sub-line). */
export function filterRows(rows: Row[], tab: Tab, query: string): Row[] {
  const q = query.trim().toLowerCase();
  return rows.filter(
    (r) => (tab === "all" || r.kind === tab) && (q === "" || `${r.title} ${r.sub}`.toLowerCase().includes(q)),
  );
}

/** "Setup needed: …." for the missing checks, or null when nothing is missing. */
export function setupNotice(hasKey: boolean, hasModel: boolean): string | null {
  if (hasKey && hasModel) return null;
  const parts = [
    hasKey ? null : "add an API key for your AI provider",
    hasModel ? null : "download a speech model for transcription",
  ].filter((p) => p !== null);
  return `Setup needed: ${parts.join(" and ")}.`;
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
