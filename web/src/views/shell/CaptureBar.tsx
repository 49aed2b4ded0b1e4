// The red status line above the views while a capture runs.

import { elapsed } from "../../format/time";
import { isVoiceSession, useStore } from "../../stores";
import { LevelMeter } from "../../widgets/LevelMeter";
import { useClock } from "./clock";
import { usePage } from "./deps";

export function CaptureBar({ onStop }: { onStop(): void }) {
  const { capture } = usePage();
  const { status, levels } = useStore(capture.store);
  const now = useClock();
  if (!status.active) return null;
  return (
    <div role="status" className="capture-bar">
      <span className="dot red pulse" aria-hidden="true" />
      <span>{isVoiceSession(status.session_id) ? "Listening to your microphone" : "Capturing and transcribing audio"}</span>
      <span className="capture-time">{elapsed(now - status.started_at)}</span>
      {status.mic && (
        <span className="capture-level">
          Mic <LevelMeter level={levels.mic} />
        </span>
      )}
      {status.system && (
        <span className="capture-level">
          System <LevelMeter level={levels.system} />
        </span>
      )}
      <button type="button" onClick={onStop}>
        Stop capture
      </button>
    </div>
  );
}
