// The bridge of this page. It is made when the module is first evaluated in a window, so
// that `window.__tolvik.receive` is in place before the core sends anything.

import {
  createBridge,
  type Bridge,
  type EventHandler,
  type OpName,
  type Unlisten,
  type WindowLabel,
} from "./bridge";
import type { BridgeWindow } from "./transport";

let instance: Bridge | null = null;

export function pageBridge(): Bridge {
  if (!instance) {
    const win = globalThis as unknown as BridgeWindow;
    instance = createBridge(win);
    const bridge = instance;
    win.__tolvik = { receive: (message) => bridge.receive(message) };
  }
  return instance;
}

if (typeof window !== "undefined") pageBridge();

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return pageBridge().invoke<T>(cmd, args);
}

export function op<T = unknown>(name: OpName, args?: Record<string, unknown>): Promise<T> {
  return pageBridge().op<T>(name, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return pageBridge().listen<T>(event, handler);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return pageBridge().emit(event, payload);
}

export function emitTo(target: WindowLabel, event: string, payload?: unknown): Promise<void> {
  return pageBridge().emitTo(target, event, payload);
}
