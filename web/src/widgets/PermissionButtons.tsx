// Buttons that open panes of the system's privacy settings, with the core's reply to the last
// press beneath them (where there is no such pane, the reply says what to do instead).

import { useState } from "react";
import type { Api } from "../bridge/api";
import { errorText } from "../bridge/errors";
import type { PaneButton } from "../platform/words";

export function PermissionButtons({ api, buttons }: { api: Pick<Api, "openPrivacySettings">; buttons: readonly PaneButton[] }) {
  const [message, setMessage] = useState("");
  const open = (pane: string) => {
    setMessage("");
    api.openPrivacySettings(pane).then(
      () => setMessage(""),
      (e: unknown) => setMessage(errorText(e)),
    );
  };
  return (
    <div className="permission-buttons">
      <div className="button-row">
        {buttons.map((b) => (
          <button key={b.pane} type="button" onClick={() => open(b.pane)}>
            {b.label}
          </button>
        ))}
      </div>
      <p role="status" className="note muted selectable">
        {message}
      </p>
    </div>
  );
}
