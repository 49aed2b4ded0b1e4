// What the main window's views reach the core and the page stores through. The page's own
// bridge and stores by default; tests give their own through `PageProvider`.

import { createContext, useContext, useMemo, type ReactNode } from "react";
import { api as pageApi, type Api } from "../../bridge/api";
import type { Bridge } from "../../bridge/bridge";
import { pageBridge } from "../../bridge/page";
import { createAiRequester } from "../../chat/request";
import { reportUnhandled, ServicesContext, type PageServices } from "../../chat/services";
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

/** Gives the views below these parts, the chat and the record views included. */
export function PageProvider({ deps, children }: { deps: PageDeps; children: ReactNode }) {
  const services = useMemo<PageServices>(
    () => ({ ...deps, aiRequest: createAiRequester(deps.api, deps.bridge), report: reportUnhandled }),
    [deps],
  );
  return (
    <Context.Provider value={deps}>
      <ServicesContext.Provider value={services}>{children}</ServicesContext.Provider>
    </Context.Provider>
  );
}

export function usePage(): PageDeps {
  return useContext(Context) ?? pageDeps();
}
