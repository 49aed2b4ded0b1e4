// A window stand-in whose carriers record the message texts the page sends.

import type { BridgeWindow } from "../src/bridge/transport";

export interface Sent {
  [key: string]: unknown;
}

export function fakeWindow(carrier: "webkit" | "test" | "both" | "none") {
  const webkit: string[] = [];
  const test: string[] = [];
  const win: BridgeWindow = {};
  if (carrier === "webkit" || carrier === "both") {
    win.webkit = { messageHandlers: { tolvik: { postMessage: (t: string) => webkit.push(t) } } };
  }
  if (carrier === "test" || carrier === "both") {
    win.__tolvikTestSend = (t: string) => test.push(t);
  }
  const texts = () => (carrier === "test" ? test : webkit);
  return {
    win,
    webkit,
    test,
    /** The messages sent so far, parsed. */
    sent: (): Sent[] => texts().map((t) => JSON.parse(t) as Sent),
    last: (): Sent => JSON.parse(texts()[texts().length - 1] ?? "null") as Sent,
  };
}
