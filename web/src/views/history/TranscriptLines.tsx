import type { Segment } from "../../bridge/types";
import { elapsed } from "../../format/time";

/** Transcript lines with a bookmark star on each. */
export function TranscriptLines({
  segments,
  empty,
  onStar,
}: {
  segments: readonly Segment[];
  empty: string;
  onStar(seg: Segment): void;
}) {
  if (segments.length === 0) return <div className="empty">{empty}</div>;
  return (
    <div className="transcript selectable">
      {segments.map((s) => (
        <div key={s.id} className="line">
          <button
            type="button"
            className={s.bookmarked ? "star on" : "star"}
            aria-label={s.bookmarked ? "Remove bookmark" : "Bookmark"}
            aria-pressed={s.bookmarked}
            onClick={() => onStar(s)}
          >
            {s.bookmarked ? "★" : "☆"}
          </button>
          <span className="muted">[{elapsed(s.start_ms)}]</span> <b>{s.speaker}:</b> {s.text}
        </div>
      ))}
    </div>
  );
}
