// Conversation rows: their titles and the page-side search over the stored records.

import type { Doc } from "../../bridge/types";

export const ASSISTANT_ID = "floating-assistant";

export interface ConversationData {
  title?: string;
  messages?: unknown[];
}

export function rowTitle(doc: Doc<ConversationData>): string {
  return doc.id === ASSISTANT_ID ? "Floating assistant" : (doc.data?.title ?? "");
}

/** The records whose data, as compact JSON, holds the search text, ignoring case. */
export function searchConversations<T>(list: readonly Doc<T>[], query: string): readonly Doc<T>[] {
  const q = query.trim().toLowerCase();
  if (q === "") return list;
  return list.filter((d) => JSON.stringify(d.data).toLowerCase().includes(q));
}
