// The view switch: the current view with what it receives.

import { Dashboard } from "../dashboard/Dashboard";
import { DocumentsView } from "../documents";
import { WorkspaceView } from "../workspace";
import { SettingsView } from "../settings/SettingsView";
import { InterviewHistoryView, MeetingHistoryView } from "../history";
import { InterviewView } from "../interview";
import type { Navigate, ViewId } from "./nav";
import { ConversationsView } from "../conversations";
import { MeetingCopilot } from "../copilot";

export function CurrentView({ view, arg, navigate }: { view: ViewId; arg: string | undefined; navigate: Navigate }) {
  switch (view) {
    case "dashboard":
      return <Dashboard navigate={navigate} />;
    case "meeting":
      // A different title starts the view afresh.
      return <MeetingCopilot key={arg ?? ""} navigate={navigate} title={arg ?? ""} />;
    case "interview":
      return <InterviewView navigate={navigate} />;
    case "documents":
      return <DocumentsView />;
    case "workspace":
      return <WorkspaceView />;
    case "meetings":
      return <MeetingHistoryView key={arg ?? ""} openId={arg} />;
    case "interviews":
      return <InterviewHistoryView key={arg ?? ""} openId={arg} />;
    case "conversations":
      return <ConversationsView openId={arg} />;
    case "settings":
      return <SettingsView />;
  }
}
