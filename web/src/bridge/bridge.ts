// The page's end of the message channel to the core: commands and shell operations are
// numbered requests answered by replies; events reach the listeners of this page.

import { errorText } from "./errors";
import { pickTransport, type BridgeWindow } from "./transport";
import { wellFormedValue } from "./wellFormed";

export type OpName =
  | "window|set_size"
  | "window|is_visible"
  | "window|start_dragging"
  | "window|internal_toggle_maximize"
  | "clipboard|write_text"
  | "dialog|message";

export type WindowLabel = "main" | "assistant";

export interface PageEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: PageEvent<T>) => void;
export type Unlisten = () => void;

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  op<T = unknown>(name: OpName, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(target: WindowLabel, event: string, payload?: unknown): Promise<void>;
  /** Takes one message from the core; the core calls it as `window.__tolvik.receive`. */
  receive(message: unknown): void;
}

export const NO_CORE = "This page is not connected to the Tolvik core.";

interface Pending {
  resolve(value: unknown): void;
  reject(error: string): void;
}

export function createBridge(win: BridgeWindow): Bridge {
  let nextId = 1;
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Array<{ handler: EventHandler<unknown> }>>();

  function send(message: Record<string, unknown>): void {
    const transport = pickTransport(win);
    if (!transport) throw NO_CORE;
    transport.send(JSON.stringify(wellFormedValue(message)));
  }

  function request<T>(message: Record<string, unknown>): Promise<T> {
    const id = nextId++;
    return new Promise<T>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        send({ ...message, id });
      } catch (e) {
        pending.delete(id);
        reject(errorText(e));
      }
    });
  }

  function fire(message: Record<string, unknown>): Promise<void> {
    try {
      send(message);
      return Promise.resolve();
    } catch (e) {
      return Promise.reject(errorText(e));
    }
  }

  function deliver(event: string, payload: unknown): void {
    const list = listeners.get(event);
    if (!list) return;
    // A handler that unlistens (or listens) while the event is delivered does not change
    // who receives this one.
    for (const entry of [...list]) {
      try {
        entry.handler({ event, payload });
      } catch (e) {
        // One failing listener must not keep the event from the others; the failure still
        // surfaces as an uncaught error of the page.
        queueMicrotask(() => {
          throw e;
        });
      }
    }
  }

  function receive(message: unknown): void {
    if (message === null || typeof message !== "object") return;
    const m = message as Record<string, unknown>;
    if (m.t === "reply" && typeof m.id === "number") {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok === true) p.resolve(m.value ?? null);
      else p.reject(typeof m.error === "string" ? m.error : errorText(m.error));
    } else if (m.t === "event" && typeof m.event === "string") {
      deliver(m.event, m.payload ?? null);
    }
  }

  return {
    invoke: (cmd, args = {}) => request({ t: "invoke", cmd, args }),
    op: (name, args = {}) => request({ t: "op", op: name, args }),
    listen(event, handler) {
      const entry = { handler: handler as EventHandler<unknown> };
      const list = listeners.get(event) ?? [];
      list.push(entry);
      listeners.set(event, list);
      const unlisten = () => {
        const now = listeners.get(event);
        if (!now) return;
        const i = now.indexOf(entry);
        if (i >= 0) now.splice(i, 1);
        if (now.length === 0) listeners.delete(event);
      };
      return Promise.resolve(unlisten);
    },
    emit: (event, payload = null) => fire({ t: "emit", event, payload }),
    emitTo: (target, event, payload = null) => fire({ t: "emit_to", target, event, payload }),
    receive,
  };
}
