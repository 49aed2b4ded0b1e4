// What the chat and the record views use of the page: the core's commands, the page bridge,
// the three stores, the AI request helper and the error reporter. A view takes them from
// the nearest `PageServices` provider, else from the page itself.

import { createContext, useContext } from "react";
import { api, type Api } from "../bridge/api";
import type { Bridge } from "../bridge/bridge";
import { pageBridge } from "../bridge/page";
import { capture, profile, settings, type CaptureStore, type ProfileStore, type SettingsStore } from "../stores";
import { createAiRequester, type AiRequester } from "./request";

export interface PageServices {
  api: Api;
  bridge: Pick<Bridge, "listen" | "emit" | "op">;
  settings: SettingsStore;
  capture: CaptureStore;
  profile: ProfileStore;
  aiRequest: AiRequester;
  /** Hands a failure that shows nothing in the view to the page's error reporter. */
  report(error: unknown): void;
}

/** An unhandled rejection, which the page's error handlers send to the diagnostic log. */
export const reportUnhandled = (error: unknown) => void Promise.reject(error);

let page: PageServices | null = null;

export function pageServices(): PageServices {
  page ??= {
    api,
    bridge: pageBridge(),
    settings,
    capture,
    profile,
    aiRequest: createAiRequester(api, pageBridge()),
    report: reportUnhandled,
  };
  return page;
}

export const ServicesContext = createContext<PageServices | null>(null);

export function useServices(): PageServices {
  return useContext(ServicesContext) ?? pageServices();
}
