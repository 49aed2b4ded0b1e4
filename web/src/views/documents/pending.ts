// The one save timer of a record view. A pending save belongs to the record it was made
// for and carries the values of its last change, so it can be written now (when the user
// selects another record) or dropped (when its record is deleted), never under another id.

export interface PendingSave<T> {
  /** (Re)starts the timer for `id` with these values; a save pending for another record is written first. */
  schedule(id: string, values: T): void;
  /** Writes the pending save now, if there is one. */
  flush(): void;
  /** Forgets the pending save of `id`. */
  drop(id: string): void;
}

export function pendingSave<T>(delayMs: number, save: (id: string, values: T) => void): PendingSave<T> {
  let pending: { id: string; values: T } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const flush = () => {
    stop();
    const p = pending;
    pending = null;
    if (p) save(p.id, p.values);
  };

  return {
    schedule(id, values) {
      if (pending && pending.id !== id) flush();
      stop();
      pending = { id, values };
      timer = setTimeout(flush, delayMs);
    },
    flush,
    drop(id) {
      if (pending && pending.id === id) {
        stop();
        pending = null;
      }
    },
  };
}
