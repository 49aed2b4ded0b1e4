export { FloatingAssistant } from "./FloatingAssistant";
