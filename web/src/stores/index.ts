// The stores of this page, made once per page on the page's own bridge.

import { api } from "../bridge/api";
import { pageBridge } from "../bridge/page";
import { createCaptureStore } from "./capture";
import { createProfileStore } from "./profile";
import { createSettingsStore } from "./settings";

const root = () => (typeof document === "undefined" ? null : document.documentElement);

export const settings = createSettingsStore(api, pageBridge(), root);
export const capture = createCaptureStore(api, pageBridge());
export const profile = createProfileStore(api, pageBridge());

export { createStore, useStore, useStoreSlice, type Store, type Update } from "./store";
export { documentBlock } from "./blocks";
export {
  appearance,
  applyAppearance,
  createSettingsStore,
  providerSummary,
  SETTINGS_NOT_LOADED,
  type Appearance,
  type ProviderSummary,
  type SettingsStore,
} from "./settings";
export {
  createCaptureStore,
  documentBlocks,
  initialCapture,
  insertSegment,
  isVoiceSession,
  DOCS_BUDGET,
  IDLE_STATUS,
  VOICE_PREFIX,
  type CaptureState,
  type CaptureStore,
  type StoreSegment,
} from "./capture";
export { createProfileStore, profileText, PROFILE_LIMIT, type ProfileStore } from "./profile";
