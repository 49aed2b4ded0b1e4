// The two banners of the main area: a newer version, and a call started in another app.

import type { UpdateInfo } from "../../bridge/types";
import { callLine } from "../assistant/callPrompt";

export function UpdateBanner({ update, onLater, onDownload }: { update: UpdateInfo; onLater(): void; onDownload(): void }) {
  return (
    <div role="status" className="banner">
      <span className="dot green" aria-hidden="true" />
      <span className="banner-text">Tolvik {update.version} is available, with fixes and improvements.</span>
      <button type="button" onClick={onLater}>
        Later
      </button>
      <button type="button" className="primary" onClick={onDownload}>
        Download
      </button>
    </div>
  );
}

export function MeetingBanner({ app, onDismiss, onStart }: { app: string; onDismiss(): void; onStart(): void }) {
  return (
    <div role="status" className="banner">
      <span className="dot green" aria-hidden="true" />
      <span className="banner-text">{callLine(app)}</span>
      <button type="button" onClick={onDismiss}>
        Dismiss
      </button>
      <button type="button" className="primary" onClick={onStart}>
        Start session
      </button>
    </div>
  );
}
