// The platform words of this page, from the `os` that `app_info` reports (asked once).

import { useEffect, useState } from "react";
import type { Api } from "../bridge/api";
import { platformWords, type PlatformWords } from "../platform/words";

let asked: Promise<string> | null = null;
let known: string | null = null;

function askOs(api: Pick<Api, "appInfo">): Promise<string> {
  asked ??= api.appInfo().then(
    (info) => (known = info.os),
    () => (known = ""),
  );
  return asked;
}

/** The words as known now; the plain ones until `app_info` has answered. */
export function currentWords(api: Pick<Api, "appInfo">): PlatformWords {
  void askOs(api);
  return platformWords(known ?? "");
}

export function usePlatformWords(api: Pick<Api, "appInfo">): PlatformWords {
  const [os, setOs] = useState<string>(known ?? "");
  useEffect(() => {
    let live = true;
    void askOs(api).then((v) => live && setOs(v));
    return () => void (live = false);
  }, [api]);
  return platformWords(os);
}
