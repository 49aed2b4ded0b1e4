// Every kind of request to the language model, without the request id that the AI request
// helper adds. Fields without a value are left out.

import type { AiRequest, ChatMessage, Tier } from "../bridge/types";
import { transcriptText, type TranscriptLine } from "../format/transcript";
import { baseSystemPrompt, type BasePromptInput } from "./base";
import type { ChatPurpose } from "./context";
import {
  RESUME_REVIEW_PROMPT,
  evaluationPrompt,
  interviewQuestionPrompt,
  type EvaluationPromptInput,
  type QuestionPromptInput,
} from "./coach";
import { SUMMARY_PROMPT } from "./summary";

export type AiRequestBody = Omit<AiRequest, "request_id">;

export interface ChatRequestInput {
  tier: Tier;
  purpose: ChatPurpose;
  /** The chat's system prompt. */
  system: string;
  /** The conversation so far. */
  history: readonly ChatMessage[];
  /** The new user message. */
  content: string;
  /** Base64 JPEG screenshots: one for a screenshot question, the parts of a long shot. */
  images?: readonly string[];
}

/** A chat question: typed, spoken, a quick action, Answer, an automatic answer or a screenshot. */
export function chatRequest(input: ChatRequestInput): AiRequestBody {
  const messages: ChatMessage[] = input.history.map(({ role, content }) => ({ role, content }));
  messages.push({ role: "user", content: input.content });
  const body: AiRequestBody = {
    tier: input.tier,
    system: input.system,
    messages,
    purpose: input.purpose,
  };
  if (input.images && input.images.length > 0) body.images = [...input.images];
  return body;
}

const resumeMessage = (resume: string) => `<resume>\n${resume}\n</resume>`;

export function resumeReviewRequest(resume: string): AiRequestBody {
  return {
    tier: "deep",
    system: RESUME_REVIEW_PROMPT,
    messages: [{ role: "user", content: resumeMessage(resume) }],
    purpose: "resume",
  };
}

/** `resume` is used when the questions are personalised. */
export function interviewQuestionsRequest(input: QuestionPromptInput & { resume: string }): AiRequestBody {
  return {
    tier: "deep",
    system: interviewQuestionPrompt(input),
    messages: [
      { role: "user", content: input.personalised ? resumeMessage(input.resume) : "Write the questions." },
    ],
    purpose: "interview",
  };
}

export function evaluationRequest(
  input: EvaluationPromptInput & { question: string; answer: string },
): AiRequestBody {
  return {
    tier: "deep",
    system: evaluationPrompt(input),
    messages: [
      {
        role: "user",
        content: `<question>\n${input.question}\n</question>\n<answer>\n${input.answer.trim()}\n</answer>`,
      },
    ],
    purpose: "interview",
  };
}

/** The whole transcript of the meeting goes with it, however long. */
export function summaryRequest(title: string, segments: readonly TranscriptLine[]): AiRequestBody {
  return {
    tier: "deep",
    system: SUMMARY_PROMPT,
    messages: [
      {
        role: "user",
        content: `Meeting title: ${title}\n\n<transcript>\n${transcriptText(segments)}\n</transcript>`,
      },
    ],
    max_tokens: 32000,
    purpose: "summary",
  };
}

export function notesActionRequest(
  instruction: string,
  note: { title: string; body: string },
  base: BasePromptInput,
): AiRequestBody {
  return {
    tier: "fast",
    system: baseSystemPrompt(base, "detailed"),
    messages: [
      {
        role: "user",
        content: `${instruction}\n\n<notes title="${note.title}">\n${note.body}\n</notes>`,
      },
    ],
    purpose: "notes",
  };
}

export function connectionTestRequest(): AiRequestBody {
  return {
    tier: "fast",
    messages: [{ role: "user", content: "Reply with the single word: ready" }],
    max_tokens: 1024,
    purpose: "test",
  };
}
