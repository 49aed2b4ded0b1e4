// Interview scores: five skills, each 0 to 10, and what the coach and the history make of them.

export const SKILLS = [
  { key: "accuracy", label: "Technical knowledge" },
  { key: "depth", label: "Depth" },
  { key: "communication", label: "Communication" },
  { key: "structure", label: "Answer structure" },
  { key: "confidence", label: "Confidence and clarity" },
] as const;

export type SkillKey = (typeof SKILLS)[number]["key"];
export type Scores = Record<SkillKey, number>;

export interface Evaluation {
  scores: Scores;
  feedback: string;
  strengths: string[];
  improvements: string[];
  improved_answer: string;
}

export interface Turn {
  question: string;
  answer: string;
  evaluation?: Evaluation;
}

export interface InterviewRecord {
  category: string;
  role: string;
  started_at: number;
  turns: Turn[];
  scores?: Scores;
  overall?: number;
  ended_at?: number;
}

/** A number held to 0..10; anything that does not convert counts as 0. */
export function clampScore(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(10, Math.max(0, n));
}

/** The five scores of an evaluation reply, all 0 when it has no `scores` object. */
export function scoresOfReply(reply: unknown): Scores {
  const raw = (reply as { scores?: unknown } | null)?.scores;
  const src = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return Object.fromEntries(SKILLS.map(({ key }) => [key, clampScore(src[key])])) as Scores;
}

/** Per skill, the mean over the list; none for an empty list. */
export function meanScores(list: readonly Scores[]): Scores | undefined {
  if (list.length === 0) return undefined;
  return Object.fromEntries(
    SKILLS.map(({ key }) => [key, list.reduce((sum, s) => sum + (s[key] ?? 0), 0) / list.length]),
  ) as Scores;
}

export const overallOf = (scores: Scores): number => SKILLS.reduce((sum, { key }) => sum + scores[key], 0) / 5;

export function sessionScores(turns: readonly Turn[]): { scores?: Scores; overall?: number } {
  const scores = meanScores(turns.flatMap((t) => (t.evaluation ? [t.evaluation.scores] : [])));
  return scores ? { scores, overall: overallOf(scores) } : {};
}

/** "7.5 / 10". */
export const scoreText = (n: number): string => `${n.toFixed(1)} / 10`;

const asText = (v: unknown): string => (v === undefined || v === null ? "" : typeof v === "string" ? v : typeof v === "object" ? JSON.stringify(v) : String(v));
const textList = (v: unknown): string[] => (Array.isArray(v) ? v.map(asText) : []);

/** The evaluation built from the structured data of an evaluation reply. */
export function evaluationOf(reply: unknown): Evaluation {
  const r = (reply && typeof reply === "object" ? reply : {}) as Record<string, unknown>;
  return {
    scores: scoresOfReply(r),
    feedback: asText(r.feedback),
    strengths: textList(r.strengths),
    improvements: textList(r.improvements),
    improved_answer: asText(r.improved_answer),
  };
}

export { asText, textList };

export interface PerformanceSummary {
  sessions: number;
  recent: InterviewRecord[];
  skillMeans?: Scores;
  readiness?: number;
  weakest: SkillKey[];
  improvements: string[];
  history: InterviewRecord[];
}

const scored = (r: InterviewRecord): r is InterviewRecord & { scores: Scores; overall: number } =>
  !!r.scores && typeof r.scores === "object" && typeof r.overall === "number" && Number.isFinite(r.overall);

/** Over records given newest first. */
export function performanceSummary(records: readonly InterviewRecord[]): PerformanceSummary {
  const list = records.filter(scored);
  const recent = list.slice(0, 5);
  const skillMeans = meanScores(recent.map((r) => r.scores));
  const readiness =
    recent.length > 0 ? Math.round((recent.reduce((s, r) => s + r.overall, 0) / recent.length) * 10) : undefined;
  const weakest = skillMeans
    ? SKILLS.map((s, i) => ({ key: s.key, i, v: skillMeans[s.key] }))
        .sort((a, b) => a.v - b.v || a.i - b.i)
        .slice(0, 2)
        .map((s) => s.key)
    : [];
  const improvements = recent
    .flatMap((r) => (Array.isArray(r.turns) ? r.turns : []).flatMap((t) => (t?.evaluation ? textList(t.evaluation.improvements) : [])))
    .slice(0, 6);
  return { sessions: list.length, recent, skillMeans, readiness, weakest, improvements, history: list.slice(0, 12).reverse() };
}

export const skillLabel = (key: SkillKey): string => SKILLS.find((s) => s.key === key)!.label;
