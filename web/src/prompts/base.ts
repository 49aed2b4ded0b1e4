import type { PlatformWords } from "../platform/words";
import { answerStyle } from "./styles";

export interface BasePromptInput {
  /** The `user_name` setting. */
  userName: string;
  /** The `response_style` setting. */
  responseStyle: string;
  /** The profile text: résumé and About-me documents. */
  profile: string;
  words: PlatformWords;
}

/** The system prompt every chat starts from; `style` overrides the `response_style` setting. */
export function baseSystemPrompt(input: BasePromptInput, style?: string): string {
  const name = input.userName.trim() || "a professional";
  const lines = [
    `You are Tolvik, an assistant inside a ${input.words.os} app used by ${name} during meetings, interview practice and study.`,
    "Your answer appears in a small panel, often while a conversation is still going on, so lead with the answer itself.",
    answerStyle(style ?? input.responseStyle).instruction,
    "Format with Markdown: short bullets for lists and fenced code blocks for code.",
    "When the question depends on a transcript or notes and they do not contain the answer, say that plainly instead of guessing.",
  ];
  if (input.profile !== "") {
    lines.push(
      "",
      "Below is material about the user: their resume and documents they marked as being about themselves.",
      'When a question is about the user, such as "Tell me about yourself", their background, experience, projects, strengths, weaknesses or why they want a role, answer from this material in the first person, as something the user can say aloud. Keep to the facts in it; do not invent jobs, numbers or achievements. If the material does not cover what is asked, say what is missing.',
      "<about_user>",
      input.profile,
      "</about_user>",
    );
  }
  return lines.join("\n");
}
