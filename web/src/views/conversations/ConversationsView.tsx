// Free chats with the AI provider and the archive of every stored conversation.

import { useCallback, useEffect, useState } from "react";
import { newId } from "../../bridge/ids";
import type { Doc } from "../../bridge/types";
import { Chat } from "../../chat";
import { CONVERSATIONS } from "../../chat/controller";
import { reportUnhandled } from "../../chat/services";
import { dateTimeLabel } from "../../format/time";
import { usePage } from "../shell/deps";
import { useWords } from "../shell/words";
import { rowTitle, searchConversations, type ConversationData } from "./search";

export function ConversationsView({ openId }: { openId?: string }) {
  const { api } = usePage();
  const words = useWords();
  const [list, setList] = useState<Doc<ConversationData>[]>([]);
  const [selected, setSelected] = useState(() => openId ?? newId());
  const [query, setQuery] = useState("");

  const reload = useCallback(() => {
    api.docList<ConversationData>(CONVERSATIONS).then(setList, reportUnhandled);
  }, [api]);
  useEffect(reload, [reload]);

  const shown = searchConversations(list, query);
  return (
    <section className="view fill conversations-view">
      <div className="head">
        <div>
          <h1>AI Conversations</h1>
          <p className="muted">Ask by text or voice. History is kept on {words.thisComputer}.</p>
        </div>
        <button type="button" onClick={() => setSelected(newId())}>
          New conversation
        </button>
      </div>
      <div className="split list">
        <div className="card pane">
          <div className="pane-head">
            <input
              type="search"
              placeholder="Search conversations"
              aria-label="Search conversations"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
          </div>
          <div className="pane-body">
            {shown.length === 0 && <div className="empty">No conversations yet.</div>}
            {shown.map((d) => (
              <button
                key={d.id}
                type="button"
                className={d.id === selected ? "item on" : "item"}
                aria-current={d.id === selected}
                onClick={() => setSelected(d.id)}
              >
                <div className="t">{rowTitle(d)}</div>
                <div className="muted small">{dateTimeLabel(d.updated_at)}</div>
              </button>
            ))}
          </div>
        </div>
        <div className="card pane">
          <Chat
            key={selected}
            conversationId={selected}
            purpose="chat"
            onSaved={reload}
            placeholder="Ask for an explanation, an example, or a code walkthrough."
          />
        </div>
      </div>
    </section>
  );
}
