// The settings view's draft: a copy of the saved record that the view edits, replaced by the
// saved record whenever that changes. Every save goes through `commit`, which sends the whole
// draft, edits of fields that were not committed yet included.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import type { Settings } from "../../bridge/types";
import type { SettingsStore } from "../../stores";

export type Commit = (changes?: Partial<Settings>) => void;

export interface Draft {
  /** The saved record. */
  saved: Settings;
  draft: Settings;
  /** Changes the draft only. */
  edit(changes: Partial<Settings>): void;
  commit: Commit;
  error: string;
  setError(text: string): void;
}

export const DEFAULT_TIMEOUT_SECS = 60;

/** What the time-out field puts in the draft: a whole number of seconds, or 60. */
export function timeoutFromText(text: string): number {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return DEFAULT_TIMEOUT_SECS;
  const n = Number(t);
  return Number.isSafeInteger(n) && n > 0 ? n : DEFAULT_TIMEOUT_SECS;
}

/** Throws "settings not loaded" while the store has no record, as every settings read in a view. */
export function useDraft(settings: SettingsStore): Draft {
  const saved = settings.useSettings();
  const [draft, setDraft] = useState<Settings>(saved);
  const [error, setError] = useState("");
  const ref = useRef<Settings>(saved);

  useEffect(() => {
    ref.current = saved;
    setDraft(saved);
  }, [saved]);

  const edit = useCallback((changes: Partial<Settings>) => {
    ref.current = { ...ref.current, ...changes };
    setDraft(ref.current);
  }, []);

  const commit = useCallback<Commit>(
    (changes = {}) => {
      const next = { ...ref.current, ...changes };
      ref.current = next;
      setDraft(next);
      setError("");
      settings.save(next).catch((e: unknown) => setError(errorText(e)));
    },
    [settings],
  );

  return { saved, draft, edit, commit, error, setError };
}
