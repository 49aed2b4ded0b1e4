// The coach's fixed choices and the record kept for each mock interview.

import { asText, sessionScores, type InterviewRecord, type Turn } from "./scoring";

export const RESUME = "resume";
export const RESUME_ID = "main";

export const INTERVIEW_TYPES = [
  "Technical",
  "HR",
  "Behavioural",
  "System design",
  "Coding",
  "Managerial",
  "Database",
  "Backend development",
  "Frontend development",
  "Full-stack development",
] as const;

export const QUESTION_COUNTS = [3, 5, 8] as const;

export const NO_QUESTIONS = "No questions were generated. Try again.";
export const NOT_A_LIST = "The AI reply did not contain a list of questions. Try again.";

export type Phase = "setup" | "preparing" | "question" | "evaluating" | "feedback" | "done";

/** The questions of a reply's structured data: texts, without empty ones, at most `count`. */
export function questionsOf(data: unknown, count: number): string[] {
  if (!Array.isArray(data)) throw new Error(NOT_A_LIST);
  const list = data
    .map(asText)
    .map((q) => q.trim())
    .filter((q) => q !== "")
    .slice(0, count);
  if (list.length === 0) throw new Error(NO_QUESTIONS);
  return list;
}

export function interviewRecord(
  s: { category: string; role: string; started_at: number; turns: Turn[] },
  endedAt?: number,
): InterviewRecord {
  const record: InterviewRecord = { category: s.category, role: s.role.trim(), started_at: s.started_at, turns: s.turns };
  const { scores, overall } = sessionScores(s.turns);
  if (scores && overall !== undefined) {
    record.scores = scores;
    record.overall = overall;
  }
  if (endedAt !== undefined) record.ended_at = endedAt;
  return record;
}

/** The position of the question on screen: the next one to answer, or the one just answered. */
export function currentIndex(phase: Phase, turns: number): number {
  return phase === "feedback" || phase === "done" ? turns - 1 : turns;
}

