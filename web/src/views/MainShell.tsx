// The main window's frame. For now a placeholder that names the running build.

import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import { errorText } from "../bridge/errors";

export function MainShell() {
  const [text, setText] = useState("");

  useEffect(() => {
    api.appInfo().then(
      (info) => setText(`Tolvik ${info.version} (${info.os}, ${info.arch})`),
      (e: unknown) => setText(errorText(e)),
    );
  }, []);

  return (
    <main className="main-shell">
      <div id="app-info">{text}</div>
    </main>
  );
}
