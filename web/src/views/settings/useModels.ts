// The speech-model table: the list, and the download this view started.

import { useCallback, useEffect, useRef, useState } from "react";
import type { Api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { ModelInfo, ModelProgress } from "../../bridge/types";
import type { SettingsStore } from "../../stores";
import { useListen } from "../shell/useListen";
import type { Commit } from "./draft";

export interface Models {
  list: ModelInfo[];
  download: ModelProgress | null;
  start(name: string): void;
  remove(name: string): void;
}

/** "42%" of a download, or "Starting…" while its size is not known. */
export function progressText(p: ModelProgress): string {
  return p.total > 0 ? `${Math.round((p.received / p.total) * 100)}%` : "Starting…";
}

export function useModels(
  api: Api,
  settings: SettingsStore,
  draftModel: () => string,
  commit: Commit,
  setError: (text: string) => void,
): Models {
  const [list, setList] = useState<ModelInfo[]>([]);
  const [download, setDownload] = useState<ModelProgress | null>(null);
  // The download this instance of the view started: only its progress is shown here.
  const mine = useRef<string | null>(null);
  const shown = useRef(true);

  const reload = useCallback(() => api.modelList().then((l) => {
    if (shown.current) setList(l);
    return l;
  }), [api]);

  useEffect(() => {
    shown.current = true;
    void reload();
    return () => void (shown.current = false);
  }, [reload]);
  useListen<ModelProgress>("model:progress", (p) => {
    if (mine.current !== null && p?.name === mine.current) setDownload(p);
  });

  return {
    list,
    download,
    start(name) {
      setError("");
      mine.current = name;
      setDownload({ name, received: 0, total: 0 });
      api
        .modelDownload(name)
        .then(async () => {
          const l = await reload();
          const chosen = shown.current ? draftModel() : (settings.current()?.whisper_model ?? "");
          if (l.some((m) => m.installed && m.name === chosen)) return;
          if (shown.current) commit({ whisper_model: name });
          else {
            const current = settings.current();
            if (current) await settings.save({ ...current, whisper_model: name });
          }
        })
        .catch((e: unknown) => {
          if (shown.current) setError(errorText(e));
        })
        .finally(() => {
          if (mine.current === name) mine.current = null;
          if (shown.current) setDownload(null);
        });
    },
    remove(name) {
      void api.modelDelete(name).then(() => reload());
    },
  };
}
