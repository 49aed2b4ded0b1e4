export { Chat, ASK_A_QUESTION, LISTENING, type ChatProps } from "./Chat";
export { CANCELLED, NO_SPEECH, createChat, type ChatCommand, type ChatController, type ChatOptions, type ChatState } from "./controller";
export { conversationTitle, shotLine, type Conversation, type Message } from "./messages";
export { isQuestion } from "./question";
export { askOptions, createAiRequester, type AiRequester, type AiRequestOptions, type RequestHandle } from "./request";
export { ServicesContext, pageServices, useServices, type PageServices } from "./services";
export { currentWords, usePlatformWords } from "./words";
