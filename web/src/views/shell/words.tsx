// The platform words of the window, from the `os` that `app_info` reports; plain words until
// it is known.

import { createContext, useContext } from "react";
import type { AppInfo } from "../../bridge/types";
import { platformWords, type PlatformWords } from "../../platform/words";

export const AppInfoContext = createContext<AppInfo | null>(null);

export function useAppInfo(): AppInfo | null {
  return useContext(AppInfoContext);
}

export function useWords(): PlatformWords {
  return platformWords(useAppInfo()?.os ?? "");
}
