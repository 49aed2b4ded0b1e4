// What the main window's views reach the core and the page stores through. The page's own
// bridge and stores by default; tests give their own through `PageProvider`.

import { createContext, useContext, type ReactNode } from "react";
import { api as pageApi, type Api } from "../../bridge/api";
import type { Bridge } from "../../bridge/bridge";
import { pageBridge } from "../../bridge/page";
import * as stores from "../../stores";
import type { CaptureStore, ProfileStore, SettingsStore } from "../../stores";

export interface PageDeps {
  api: Api;
  bridge: Pick<Bridge, "listen" | "emit" | "op">;
  settings: SettingsStore;
  capture: CaptureStore;
  profile: ProfileStore;
}

const Context = createContext<PageDeps | null>(null);

let defaults: PageDeps | null = null;

function pageDeps(): PageDeps {
  defaults ??= {
    api: pageApi,
    bridge: pageBridge(),
    settings: stores.settings,
    capture: stores.capture,
    profile: stores.profile,
  };
  return defaults;
}

export function PageProvider({ deps, children }: { deps: PageDeps; children: ReactNode }) {
  return <Context.Provider value={deps}>{children}</Context.Provider>;
}

export function usePage(): PageDeps {
  return useContext(Context) ?? pageDeps();
}
