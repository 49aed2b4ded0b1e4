export type AnswerStyleId = "short" | "detailed" | "technical" | "beginner" | "steps";

export interface AnswerStyle {
  id: AnswerStyleId;
  label: string;
  instruction: string;
}

/** In the order every style selector offers them. */
export const ANSWER_STYLES: readonly AnswerStyle[] = [
  {
    id: "short",
    label: "Short answer",
    instruction:
      "Keep it brief: the direct answer in two to four sentences, or at most four short bullets. Add detail only if asked.",
  },
  {
    id: "detailed",
    label: "Detailed explanation",
    instruction:
      "Give a thorough explanation: the answer first, then the reasoning, trade-offs and a practical example.",
  },
  {
    id: "technical",
    label: "Technical explanation",
    instruction:
      "Answer for an experienced engineer: precise terminology, relevant internals, complexity or performance notes, and a code snippet when it clarifies.",
  },
  {
    id: "beginner",
    label: "Beginner-friendly",
    instruction:
      "Explain for someone new to the topic: plain words, define each term on first use, and use one everyday analogy.",
  },
  {
    id: "steps",
    label: "Step-by-step",
    instruction:
      "Answer as numbered steps in the order someone would do or reason through them, one idea per step.",
  },
];

/** The style of an id; an id outside the table stands for `short`. */
export function answerStyle(id: string | null | undefined): AnswerStyle {
  return ANSWER_STYLES.find((s) => s.id === id) ?? (ANSWER_STYLES[0] as AnswerStyle);
}
