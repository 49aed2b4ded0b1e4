// The settings record of this page and the appearance values derived from it. The store
// changes only through "settings:changed", which both pages receive for every save.

import type { Api } from "../bridge/api";
import type { Bridge } from "../bridge/bridge";
import type { Settings } from "../bridge/types";
import { createStore, useStore, type Store } from "./store";

export const SETTINGS_NOT_LOADED = "settings not loaded";

export interface Appearance {
  /** `--fa`: the overlay's background alpha. */
  fa: string;
  /** `--ffs`: the overlay's answer and transcript text size. */
  ffs: string;
  theme: "light" | "dark";
}

function clampOr(value: unknown, low: number, high: number, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value === 0) return fallback;
  return Math.min(Math.max(value, low), high);
}

export function appearance(s: Partial<Settings>): Appearance {
  return {
    fa: String(clampOr(s.assistant_opacity, 30, 100, 100) / 100),
    ffs: `${clampOr(s.assistant_font_size, 11, 20, 14)}px`,
    theme: s.theme === "light" ? "light" : "dark",
  };
}

export function applyAppearance(root: HTMLElement, s: Partial<Settings>): void {
  const a = appearance(s);
  root.style.setProperty("--fa", a.fa);
  root.style.setProperty("--ffs", a.ffs);
  root.setAttribute("data-theme", a.theme);
}

export interface ProviderSummary {
  name: string;
  fast: string;
  deep: string;
}

/** The provider's name and its two models, for labels. */
export function providerSummary(s: Settings): ProviderSummary {
  if (s.provider === "openai") {
    return {
      name: "OpenAI",
      fast: s.openai_fast_model || "not set",
      deep: s.openai_deep_model || "not set",
    };
  }
  return { name: "Claude", fast: s.fast_model, deep: s.deep_model };
}

export interface SettingsStore {
  store: Store<Settings | null>;
  /** Start step "settings": the record from the core, then every "settings:changed". */
  load(): Promise<void>;
  /** Saves the whole record; both pages take it from the event that follows. */
  save(record: Settings): Promise<Settings>;
  /** The record outside a view, or null before it loaded. */
  current(): Settings | null;
  /** The record in a view; throws "settings not loaded" while there is none. */
  useSettings(): Settings;
}

export function createSettingsStore(
  api: Pick<Api, "settingsGet" | "settingsSet">,
  bridge: Pick<Bridge, "listen" | "emit">,
  root: () => HTMLElement | null,
): SettingsStore {
  const store = createStore<Settings | null>(null);

  function take(record: Settings): void {
    store.set(record);
    const el = root();
    if (el) applyAppearance(el, record);
  }

  return {
    store,
    async load() {
      take(await api.settingsGet());
      await bridge.listen<Settings>("settings:changed", (e) => take(e.payload));
    },
    async save(record) {
      const saved = await api.settingsSet(record);
      await bridge.emit("settings:changed", saved);
      return saved;
    },
    current: () => store.get(),
    useSettings() {
      const s = useStore(store);
      if (!s) throw new Error(SETTINGS_NOT_LOADED);
      return s;
    },
  };
}
