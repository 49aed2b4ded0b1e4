export { ANSWER_STYLES, answerStyle, type AnswerStyle, type AnswerStyleId } from "./styles";
export { baseSystemPrompt, type BasePromptInput } from "./base";
export {
  TRANSCRIPT_CONTEXT_LIMIT,
  chatContextFor,
  chatSystemPrompt,
  contextBlock,
  type ChatPurpose,
} from "./context";
export { ANSWER_TEXT, MEETING_QUICK_ACTIONS, SCREENSHOT_TEXT, autoAnswerText, longShotText } from "./canned";
export {
  RESUME_REVIEW_PROMPT,
  evaluationPrompt,
  interviewQuestionPrompt,
  rolePart,
  type EvaluationPromptInput,
  type QuestionPromptInput,
} from "./coach";
export { SUMMARY_PROMPT } from "./summary";
export { NOTES_ACTIONS, type NotesAction } from "./notes";
export {
  chatRequest,
  connectionTestRequest,
  evaluationRequest,
  interviewQuestionsRequest,
  notesActionRequest,
  resumeReviewRequest,
  summaryRequest,
  type AiRequestBody,
  type ChatRequestInput,
} from "./requests";
