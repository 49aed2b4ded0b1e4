// The main window's frame. For now a placeholder: the running build and the theme switch.

import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import { errorText } from "../bridge/errors";
import { settings, useStore } from "../stores";

function ThemeRow() {
  const current = useStore(settings.store);
  if (!current) return null;
  const choose = (theme: "light" | "dark") => void settings.save({ ...current, theme });
  return (
    <div className="theme-row">
      Theme
      {(["light", "dark"] as const).map((theme) => (
        <button key={theme} type="button" aria-pressed={current.theme === theme} onClick={() => choose(theme)}>
          {theme === "light" ? "Light" : "Dark"}
        </button>
      ))}
    </div>
  );
}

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
      <ThemeRow />
    </main>
  );
}
