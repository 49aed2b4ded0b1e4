// The start of a page: the three start steps, the overlay's root class, the tooltip, and
// the first render (banner first, then the overlay or the main shell).

import { useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { capture, profile, settings } from "../stores";
import { FloatingAssistant } from "../views/assistant";
import { MainShell } from "../views/MainShell";
import { messageText, stackText, type Report } from "./report";
import { StartupBanner } from "./StartupBanner";
import { runStartSteps } from "./steps";
import { installTooltip } from "./tooltip";
import { SUPPORT_EMAIL } from "./vendor";

/** Calls `onShown` once the first render is on the page. */
function FirstRender({ onShown, children }: { onShown(): void; children: ReactNode }) {
  useEffect(onShown, [onShown]);
  return children;
}

export async function startPage(report: Report): Promise<void> {
  const rootEl = document.getElementById("root");
  const fail = (e: unknown) => {
    console.error("Tolvik startup failed:", e);
    report(`startup: ${stackText(e)}`);
    if (rootEl) rootEl.textContent = `Tolvik couldn't start: ${messageText(e)}. Restart it, or email ${SUPPORT_EMAIL}.`;
  };
  try {
    const failures = await runStartSteps(
      [
        { name: "settings", run: () => settings.load() },
        { name: "capture", run: () => capture.load() },
        { name: "profile", run: () => profile.load() },
      ],
      report,
    );
    const overlay = location.hash === "#assistant";
    if (overlay) document.documentElement.classList.add("floating-root");
    installTooltip(document, window);
    if (!rootEl) throw new Error("the page has no root element");
    // A view that fails in the first render fails the start; later failures are uncaught
    // errors of the page like any other.
    let shown = false;
    const onShown = () => void (shown = true);
    createRoot(rootEl, { onUncaughtError: (e) => (shown ? globalThis.reportError(e) : fail(e)) }).render(
      <FirstRender onShown={onShown}>
        <StartupBanner failures={failures} />
        {overlay ? <FloatingAssistant /> : <MainShell />}
      </FirstRender>,
    );
  } catch (e) {
    fail(e);
  }
}
