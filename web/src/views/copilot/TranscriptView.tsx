// Transcript lines with their times, speakers and bookmark stars.

import { useEffect, useRef } from "react";
import { elapsed } from "../../format/time";
import type { StoreSegment } from "../../stores/capture";
import { useServices } from "../../chat/services";
import { Icon } from "../shell/icons";
import "./copilot.css";

export const NOTHING_YET = "Nothing transcribed yet.";

export interface TranscriptViewProps {
  segments: readonly StoreSegment[];
  follow?: boolean;
  empty?: string;
  onBookmark?: (id: number, on: boolean) => void;
}

export function TranscriptView({ segments, follow = false, empty, onBookmark }: TranscriptViewProps) {
  const { api, report } = useServices();
  const end = useRef<HTMLDivElement>(null);
  const count = segments.length;
  useEffect(() => {
    if (follow) end.current?.scrollIntoView?.({ block: "end" });
  }, [follow, count]);

  if (count === 0) return <div className="empty transcript-empty">{empty ?? NOTHING_YET}</div>;

  const star = async (s: StoreSegment) => {
    const on = !s.bookmarked;
    try {
      await api.segBookmark(s.id, on);
    } catch (e) {
      report(e);
      return;
    }
    onBookmark?.(s.id, on);
  };

  return (
    <div className="transcript-view selectable">
      {segments.map((s, i) => {
        const label = s.bookmarked ? "Remove bookmark" : "Bookmark this moment";
        return (
          <div key={s.id > 0 ? s.id : `u${i}`} className={s.bookmarked ? "seg-row marked" : "seg-row"}>
            <span className="seg-time muted small">{elapsed(s.start_ms)}</span>
            <span className={s.speaker === "You" ? "seg-speaker muted" : "seg-speaker"}>{s.speaker}</span>
            <span className="seg-text">{s.text}</span>
            {s.id > 0 && (
              <button
                type="button"
                className={s.bookmarked ? "star on" : "star"}
                title={label}
                aria-label={label}
                aria-pressed={!!s.bookmarked}
                onClick={() => void star(s)}
              >
                <Icon name="star" filled={!!s.bookmarked} />
              </button>
            )}
          </div>
        );
      })}
      <div ref={end} />
    </div>
  );
}
