export { FloatingAssistant, ASSISTANT_CONVERSATION } from "./FloatingAssistant";
