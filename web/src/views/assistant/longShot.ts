// A long screenshot assembled part by part: at most ten parts, one taken at a time.

import { errorText } from "../../bridge/errors";
import { createStore, type Store } from "../../stores/store";

export const MAX_PARTS = 10;

export interface LongShotState {
  /** null while no long shot is being assembled. */
  parts: string[] | null;
  taking: boolean;
  message: string;
}

export interface LongShot {
  store: Store<LongShotState>;
  /** Takes a part unless one is being taken or ten exist. */
  take(): Promise<void>;
  /** The parts, dropped from the long shot; null when there are none. */
  takeAll(): string[] | null;
  cancel(): void;
  dismiss(): void;
}

export function createLongShot(screenshot: () => Promise<string>): LongShot {
  const store = createStore<LongShotState>({ parts: null, taking: false, message: "" });
  const patch = (fields: Partial<LongShotState>) => store.set((s) => ({ ...s, ...fields }));
  return {
    store,
    async take() {
      const s = store.get();
      if (s.taking || (s.parts?.length ?? 0) >= MAX_PARTS) return;
      patch({ taking: true, message: "" });
      try {
        const image = await screenshot();
        store.set((st) => ({ ...st, parts: [...(st.parts ?? []), image] }));
      } catch (e) {
        patch({ message: errorText(e) });
      }
      patch({ taking: false });
    },
    takeAll() {
      const parts = store.get().parts;
      if (!parts || parts.length === 0) return null;
      patch({ parts: null });
      return parts;
    },
    cancel: () => patch({ parts: null }),
    dismiss: () => patch({ message: "" }),
  };
}

export function longShotLine(n: number): string {
  return `Long screenshot: ${n} part${n === 1 ? "" : "s"}. Scroll down, then add the next part.`;
}
