/** The most of a transcript that goes into a chat's context, in string units. */
export const TRANSCRIPT_CONTEXT_LIMIT = 60000;

/**
 * The meeting material appended to a chat's system prompt: reference documents first, then
 * the end of the transcript. Empty when both are blank; otherwise it begins with a line break.
 */
export function contextBlock(transcript: string, documents: string): string {
  const lines: string[] = [];
  if (documents.trim() !== "") {
    lines.push(
      "",
      "The user attached these reference documents for this meeting. Draw on them when they are relevant to the question, and prefer their facts and figures over general knowledge.",
      "<documents>",
      documents,
      "</documents>",
    );
  }
  if (transcript.trim() !== "") {
    const tail =
      transcript.length > TRANSCRIPT_CONTEXT_LIMIT
        ? transcript.slice(transcript.length - TRANSCRIPT_CONTEXT_LIMIT)
        : transcript;
    lines.push(
      "",
      "Below is the transcript of the meeting in progress. It comes from on-device speech recognition, so expect misheard words and missing punctuation.",
      '"You" is the user\'s own microphone. "Others" is everyone heard through the computer\'s audio; individual remote speakers are not distinguished.',
      "<transcript>",
      tail,
      "</transcript>",
    );
  }
  return lines.join("\n");
}

/** A chat's system prompt: the base prompt for its style followed directly by its context. */
export function chatSystemPrompt(base: string, context: string): string {
  return base + context;
}

export type ChatPurpose = "meeting" | "assistant" | "chat";

/**
 * The context a chat adds to its base prompt: the meeting copilot always adds the current
 * meeting; the floating assistant only while a capture runs that is not a voice question;
 * the conversations view never.
 */
export function chatContextFor(
  purpose: ChatPurpose,
  capture: { active: boolean; session_id: string },
  transcript: string,
  documents: string,
): string {
  if (purpose === "meeting") return contextBlock(transcript, documents);
  if (purpose === "assistant" && capture.active && !capture.session_id.startsWith("voice:")) {
    return contextBlock(transcript, documents);
  }
  return "";
}
