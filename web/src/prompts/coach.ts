// The interview coach's prompts: the résumé review, the questions and the answer evaluation.

export const RESUME_REVIEW_PROMPT = [
  "You review a resume to help its owner prepare for interviews. Be specific to this resume and candid about weak spots; generic advice is not useful here.",
  "Reply with only a JSON object with these keys:",
  '"summary": two or three sentences on the candidate\'s profile and level.',
  '"skills": technical skills evidenced in the resume.',
  '"projects": notable projects, one short line each.',
  '"achievements": concrete achievements, keeping any numbers.',
  '"gaps": likely weaknesses or knowledge gaps an interviewer would probe, each with the reason.',
  '"questions": ten interview questions tailored to this resume.',
  "All values except summary are arrays of strings.",
].join("\n");

/** " for a {role} position", or nothing when the role is blank. */
export function rolePart(role: string): string {
  const r = role.trim();
  return r === "" ? "" : ` for a ${r} position`;
}

export interface QuestionPromptInput {
  /** One of the coach's interview types. */
  type: string;
  role: string;
  count: number;
  /** The questions are based on the résumé. */
  personalised: boolean;
}

export function interviewQuestionPrompt({ type, role, count, personalised }: QuestionPromptInput): string {
  const lines = [
    `You are preparing a mock ${type} interview${rolePart(role)}.`,
    `Write ${count} questions a real interviewer would ask, ordered from a warm-up to the most demanding. Each should be answerable aloud in about two minutes.`,
  ];
  if (personalised) {
    lines.push(
      "Base at least half of them on specifics from the candidate's resume below, and include one that probes a likely gap.",
    );
  }
  lines.push("Reply with only a JSON array of strings.");
  return lines.join("\n");
}

export interface EvaluationPromptInput {
  type: string;
  role: string;
  /** Spoken text was added to the answer of the current question. */
  voice: boolean;
}

export function evaluationPrompt({ type, role, voice }: EvaluationPromptInput): string {
  return [
    `You are an experienced interviewer giving feedback on one answer from a mock ${type} interview${rolePart(role)}.`,
    voice
      ? "The answer was spoken and transcribed by speech recognition, so ignore transcription slips and missing punctuation."
      : "The answer was typed.",
    "Score each of these from 0 to 10, as a real interviewer would for this role:",
    "accuracy (is it correct), depth (does it go beyond the surface), communication (clear and concise), structure (logical order; for behavioural questions, situation, action, result), confidence (direct wording rather than hedging and filler, judged from the words alone).",
    "Feedback should be constructive and specific: point to what the candidate actually said.",
    "improved_answer is a strong answer this candidate could realistically give, in the first person, reusing the facts they mentioned and not inventing experience for them.",
    'Reply with only a JSON object: {"scores": {"accuracy": n, "depth": n, "communication": n, "structure": n, "confidence": n}, "feedback": string, "strengths": [string], "improvements": [string], "improved_answer": string}',
  ].join("\n");
}
