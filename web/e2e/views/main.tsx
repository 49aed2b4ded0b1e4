// A page for the journeys only: the page's stores as the app loads them, then one view,
// chosen by the address's hash (#chat, #documents, #workspace).
import "@fontsource-variable/inter-tight";
import "../../src/styles/base.css";
import { createRoot } from "react-dom/client";
import { Chat } from "../../src/chat";
import { capture, profile, settings } from "../../src/stores";
import { DocumentsView } from "../../src/views/documents";
import { WorkspaceView } from "../../src/views/workspace";

function View({ name }: { name: string }) {
  switch (name) {
    case "documents":
      return <DocumentsView />;
    case "workspace":
      return <WorkspaceView />;
    default:
      return (
        <div style={{ height: "100vh", padding: 12, boxSizing: "border-box" }}>
          <Chat conversationId="journey-chat" purpose="chat" tools canAnswer quick={["Summarize so far"]} />
        </div>
      );
  }
}

async function start() {
  for (const step of [settings.load, capture.load, profile.load]) {
    await step().catch((e: unknown) => console.error("start step failed", e));
  }
  createRoot(document.getElementById("root")!).render(<View name={location.hash.slice(1)} />);
  document.body.dataset.ready = "true";
}

void start();
