// Meeting records as the history reads them, the search's match table and the Markdown export.

import type { Doc, Segment } from "../../bridge/types";
import { dateTimeLabel } from "../../format/time";
import { transcriptText } from "../../format/transcript";

export const SEARCH_DELAY_MS = 200;
export const NO_SUMMARY_EXPORT = "_No summary generated._";
export const NO_TRANSCRIPT = "This meeting has no transcript to summarize.";

export interface MeetingData {
  title?: string;
  started_at?: number;
  ended_at?: number;
  documents?: string[];
  summary?: string;
  [field: string]: unknown;
}

export type MatchTable = Map<string, number>;

/** Every meeting found gets an entry; every segment found adds one to its session's entry. */
export function matchTable(docs: readonly Pick<Doc, "id">[], segments: readonly Pick<Segment, "session_id">[]): MatchTable {
  const table: MatchTable = new Map();
  for (const d of docs) if (!table.has(d.id)) table.set(d.id, 0);
  for (const s of segments) table.set(s.session_id, (table.get(s.session_id) ?? 0) + 1);
  return table;
}

/** The row's second line: the start date and, with a count above 0, the transcript matches. */
export function rowLine(startedAt: number, count: number | undefined): string {
  const date = dateTimeLabel(startedAt);
  return count && count > 0 ? `${date} · ${count} transcript match${count === 1 ? "" : "es"}` : date;
}

/** The transcript lines shown on a tab: bookmarked ones, those containing the search, or all. */
export function shownSegments<T extends Pick<Segment, "text" | "bookmarked">>(segments: readonly T[], tab: "transcript" | "bookmarks", search: string): T[] {
  if (tab === "bookmarks") return segments.filter((s) => s.bookmarked);
  const q = search.trim().toLowerCase();
  return q === "" ? [...segments] : segments.filter((s) => s.text.toLowerCase().includes(q));
}

export function exportFileName(title: string): string {
  return `${title.replace(/[/:]/g, "-")}.md`;
}

export function meetingMarkdown(title: string, startedAt: number, summary: string, segments: readonly Segment[]): string {
  const body = summary === "" ? NO_SUMMARY_EXPORT : summary;
  return `# ${title}\n\n${dateTimeLabel(startedAt)}\n\n${body}\n\n## Transcript\n\n${transcriptText(segments)}\n`;
}
