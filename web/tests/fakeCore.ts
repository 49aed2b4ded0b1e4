// A stand-in core for store tests: page bridges for one or more windows, whose commands are
// answered by a table of handlers (a missing one answers as the core does) and whose
// emitted events reach every window, the sender included. Replies come back asynchronously.

import { createApi, type Api } from "../src/bridge/api";
import { createBridge, type Bridge } from "../src/bridge/bridge";
import type { BridgeWindow } from "../src/bridge/transport";

export type Handler = (args: Record<string, unknown>, window: string) => unknown;

export interface FakeWindow {
  bridge: Bridge;
  api: Api;
}

export interface Call {
  window: string;
  cmd: string;
  args: Record<string, unknown>;
}

export function fakeCore(handlers: Record<string, Handler | undefined> = {}) {
  const windows = new Map<string, Bridge>();
  const calls: Call[] = [];
  const emitted: Array<{ event: string; payload: unknown }> = [];

  const post = (label: string, message: unknown) => void setTimeout(() => windows.get(label)?.receive(message), 0);
  const event = (name: string, payload: unknown) => {
    for (const label of windows.keys()) post(label, { t: "event", event: name, payload });
  };

  function handle(label: string, text: string): void {
    const m = JSON.parse(text) as Record<string, unknown>;
    if (m.t === "emit") {
      emitted.push({ event: m.event as string, payload: m.payload });
      event(m.event as string, m.payload);
      return;
    }
    if (m.t !== "invoke") return;
    const cmd = m.cmd as string;
    const args = (m.args ?? {}) as Record<string, unknown>;
    calls.push({ window: label, cmd, args });
    const handler = handlers[cmd];
    const reply = (r: Record<string, unknown>) => post(label, { t: "reply", id: m.id, ...r });
    if (!handler) {
      reply({ ok: false, error: `command ${cmd} not found` });
      return;
    }
    Promise.resolve()
      .then(() => handler(args, label))
      .then(
        (value) => reply({ ok: true, value: value ?? null }),
        (error: unknown) => reply({ ok: false, error: String(error) }),
      );
  }

  return {
    handlers,
    calls,
    emitted,
    /** The commands called so far, by name. */
    called: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    window(label = "main"): FakeWindow {
      const win: BridgeWindow = { __tolvikTestSend: (t: string) => handle(label, t) };
      const bridge = createBridge(win);
      windows.set(label, bridge);
      return { bridge, api: createApi(bridge.invoke) };
    },
    /** Sends a core event to every window. */
    event,
  };
}

/** Lets every pending reply and event arrive (a few rounds of timers and microtasks). */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

/** A promise with its resolve function outside, to hold a reply back. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
