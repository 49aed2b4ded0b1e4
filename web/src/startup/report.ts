// Page errors reach the diagnostic log through `diag_report`, at most 20 per page load.

export const REPORT_LIMIT = 20;

export type Report = (text: string) => void;

export function windowLabel(hash: string): "main" | "assistant" {
  return hash === "#assistant" ? "assistant" : "main";
}

export function createReporter(
  diagReport: (window: string, message: string) => Promise<unknown>,
  window: "main" | "assistant",
): Report {
  let sent = 0;
  return (text) => {
    if (sent >= REPORT_LIMIT) return;
    sent++;
    // A report that cannot be delivered has nowhere else to go.
    diagReport(window, text).catch(() => {});
  };
}

/** The text of an error for the log: its stack when it has one, else its message. */
export function stackText(e: unknown): string {
  if (e instanceof Error) return e.stack || e.message;
  if (e !== null && typeof e === "object") {
    const o = e as { stack?: unknown; message?: unknown };
    if (typeof o.stack === "string" && o.stack !== "") return o.stack;
    if (typeof o.message === "string") return o.message;
  }
  return String(e);
}

/** The message of an error, or the thrown value as text. */
export function messageText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}

interface ErrorEventLike {
  message?: string;
  filename?: string;
  lineno?: number;
}

export function uncaughtText(e: ErrorEventLike): string {
  return `${e.message ?? ""} at ${e.filename ?? ""}:${e.lineno ?? 0}`;
}

export function rejectionText(reason: unknown): string {
  return `unhandled: ${stackText(reason)}`;
}

/** Reports every uncaught error and unhandled rejection of the page. */
export function installErrorHandlers(win: Window, report: Report): void {
  win.addEventListener("error", (e) => report(uncaughtText(e)));
  win.addEventListener("unhandledrejection", (e) => report(rejectionText(e.reason)));
}
