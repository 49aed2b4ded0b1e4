// A page for the journeys only: the page's stores as the app loads them, then one view,
// or several side by side, chosen by the address's hash (#chat, #documents+chat, …).
import "@fontsource-variable/inter-tight";
import "../../src/styles/base.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { Chat } from "../../src/chat";
import { capture, profile, settings } from "../../src/stores";
import { DocumentsView } from "../../src/views/documents";
import { WorkspaceView } from "../../src/views/workspace";
import { InterviewHistoryView, MeetingHistoryView } from "../../src/views/history";
import { InterviewView } from "../../src/views/interview";

/** The coach; its move to the interview history is followed in place. */
function Coach() {
  const [history, setHistory] = useState<{ arg?: string } | null>(null);
  if (history) return <InterviewHistoryView openId={history.arg} />;
  return <InterviewView navigate={(view, arg) => view === "interviews" && setHistory({ arg })} />;
}

function View({ name }: { name: string }) {
  switch (name) {
    case "documents":
      return <DocumentsView />;
    case "workspace":
      return <WorkspaceView />;
    case "interview":
      return <Coach />;
    case "meetings":
      return <MeetingHistoryView />;
    case "interviews":
      return <InterviewHistoryView />;
    default:
      return (
        <div style={{ height: "100%", padding: 12, boxSizing: "border-box" }}>
          <Chat conversationId="journey-chat" purpose="chat" tools canAnswer quick={["Summarize so far"]} />
        </div>
      );
  }
}

async function start() {
  for (const step of [settings.load, capture.load, profile.load]) {
    await step().catch((e: unknown) => console.error("start step failed", e));
  }
  const names = location.hash.slice(1).split("+");
  createRoot(document.getElementById("root")!).render(
    <div style={{ display: "flex", gap: 12, height: "100vh" }}>
      {names.map((name) => (
        <div key={name} style={{ flex: 1, minWidth: 0, overflow: "auto" }}>
          <View name={name} />
        </div>
      ))}
    </div>,
  );
  document.body.dataset.ready = "true";
}

void start();
