// The one way a page hands a message text to the core. Which carrier serves is decided by
// what the window offers: the WebKit script handler in the app, else the binding that the
// browser test harness exposes.

export interface Transport {
  send(text: string): void;
}

export interface BridgeWindow {
  webkit?: { messageHandlers?: { tolvik?: { postMessage(text: string): unknown } } };
  __tolvikTestSend?: (text: string) => unknown;
  __tolvik?: { receive(message: unknown): void };
}

export function webkitTransport(win: BridgeWindow): Transport | null {
  const handler = win.webkit?.messageHandlers?.tolvik;
  if (!handler || typeof handler.postMessage !== "function") return null;
  return { send: (text) => void handler.postMessage(text) };
}

export function testTransport(win: BridgeWindow): Transport | null {
  const send = win.__tolvikTestSend;
  if (typeof send !== "function") return null;
  return { send: (text) => void send.call(win, text) };
}

export function pickTransport(win: BridgeWindow): Transport | null {
  return webkitTransport(win) ?? testTransport(win);
}
