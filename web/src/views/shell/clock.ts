// The one-second clock of the live views: the current time in milliseconds, refreshed every
// 1,000 ms while some view shows it.

import { useSyncExternalStore } from "react";

export const CLOCK_MS = 1000;

const listeners = new Set<() => void>();
let now = Date.now();
let timer: ReturnType<typeof setInterval> | null = null;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!timer) {
    now = Date.now();
    timer = setInterval(() => {
      now = Date.now();
      for (const l of listeners) l();
    }, CLOCK_MS);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && timer) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** The clock's time; the component shows it again at every tick. */
export function useClock(): number {
  return useSyncExternalStore(subscribe, () => now);
}
