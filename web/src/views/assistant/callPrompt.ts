// The prompt shown when a call app starts using the microphone.

export const BROWSER_CALL = "a browser call";

export function callLine(app: string): string {
  return `Meeting started? ${app === BROWSER_CALL ? "A browser" : app} is using your microphone.`;
}

/** The title the meeting view opens with for a detected call. */
export function callTitle(app: string): string {
  return app === BROWSER_CALL ? "" : `${app} meeting`;
}
