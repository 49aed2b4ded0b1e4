// Stand-ins for the views that are not built yet; each is replaced by its real view.

import type { Navigate } from "./nav";

function Placeholder({ title, note }: { title: string; note?: string }) {
  return (
    <section className="view placeholder-view">
      <h1>{title}</h1>
      <p className="muted">{note ?? "This view is on its way."}</p>
    </section>
  );
}

export function MeetingPlaceholder({ title }: { navigate: Navigate; title: string }) {
  return <Placeholder title="Meeting Copilot" note={title ? `Next meeting: ${title}` : undefined} />;
}

export function InterviewPlaceholder(_: { navigate: Navigate }) {
  return <Placeholder title="Interview Coach" />;
}

export function MeetingHistoryPlaceholder(_: { openId?: string }) {
  return <Placeholder title="Meeting History" />;
}

export function InterviewHistoryPlaceholder(_: { openId?: string }) {
  return <Placeholder title="Interview History" />;
}

export function ConversationsPlaceholder(_: { openId?: string }) {
  return <Placeholder title="AI Conversations" />;
}
