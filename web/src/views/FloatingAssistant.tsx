// What start-up renders for the assistant window.
export { FloatingAssistant } from "./assistant";
