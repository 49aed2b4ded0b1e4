// Texts that a chat sends as the user's message, and shows, word for word.

export const ANSWER_TEXT =
  "Find the most recent question or request in the transcript, whoever said it. If I (You) asked it, answer it for me. If someone else asked it, tell me what I could say in reply.";

export const SCREENSHOT_TEXT =
  "This is a screenshot of my screen right now. Answer the question or solve the problem it shows. If it shows code, say what is wrong and give the fix. Use the meeting transcript if it is relevant.";

export function longShotText(parts: number): string {
  return `These ${parts} screenshots are consecutive parts of one long page, taken from top to bottom while scrolling, so neighbouring shots may overlap. Read them together as a single page, ignore the repeated overlap, then answer the question or solve the problem it shows. If it shows code, say what is wrong and give the fix. Use the meeting transcript if it is relevant.`;
}

/** The question of a transcript segment, as an automatic answer asks it. */
export function autoAnswerText(speaker: string, text: string): string {
  const who = speaker === "You" ? "me" : "someone else";
  return `Answer this question from the meeting, asked by ${who}: "${text}"`;
}

export const MEETING_QUICK_ACTIONS: readonly string[] = [
  "Explain the last point",
  "Suggest talking points",
  "Summarize so far",
  "What questions should I ask?",
];
