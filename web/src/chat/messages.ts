// The messages of a chat as they are shown and stored, and the conversation record.

import type { ChatMessage, Role } from "../bridge/types";

export interface Message {
  role: Role;
  content: string;
  /** User messages: how many images went with it. */
  shots?: number;
  /** Assistant messages: the model that answered. */
  model?: string;
  /** Older records mark a single screenshot so. */
  shot?: boolean;
}

export interface Conversation {
  title: string;
  messages: Message[];
}

export const TITLE_LENGTH = 70;
export const NEW_CONVERSATION = "New conversation";

/** The first user message, or "New conversation", cut to 70 string units. */
export function conversationTitle(messages: readonly Message[]): string {
  const first = messages.find((m) => m.role === "user");
  return (first ? first.content : NEW_CONVERSATION).slice(0, TITLE_LENGTH);
}

export function conversationRecord(messages: readonly Message[]): Conversation {
  return { title: conversationTitle(messages), messages: [...messages] };
}

/** The messages of a stored record, leaving out anything that is not a message. */
export function storedMessages(data: unknown): Message[] {
  const list = (data as { messages?: unknown } | null)?.messages;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (m): m is Message =>
      m !== null &&
      typeof m === "object" &&
      ((m as Message).role === "user" || (m as Message).role === "assistant") &&
      typeof (m as Message).content === "string",
  );
}

/** How many images a user message shows: `shots`, or one for the older `shot` mark. */
export function shotCount(m: Message): number {
  if (typeof m.shots === "number" && m.shots > 0) return m.shots;
  return m.shot === true ? 1 : 0;
}

export function shotLine(n: number): string {
  return n === 1 ? "Screenshot attached" : `Long screenshot attached, ${n} parts`;
}

export const asHistory = (messages: readonly Message[]): ChatMessage[] =>
  messages.map(({ role, content }) => ({ role, content }));

/** The title of an answer saved to notes: the question before it. */
export function savedTitle(messages: readonly Message[], i: number): string {
  const before = i > 0 ? messages[i - 1] : undefined;
  return before ? before.content.slice(0, TITLE_LENGTH) : "Saved response";
}
