// A main window on the stand-in core: its stores loaded, a view rendered with them, and
// helpers to act on it as a user does.

import { act, type ReactElement } from "react";
import type { Settings } from "../src/bridge/types";
import { createCaptureStore, createProfileStore, createSettingsStore } from "../src/stores";
import { PageProvider, type PageDeps } from "../src/views/shell/deps";
import { fakeCore, settle, type Handler } from "./fakeCore";
import { settingsRecord } from "./records";
import { render } from "./render";

export const IDLE = { active: false, session_id: "", mic: false, system: false, started_at: 0 };

/** Handlers a main window needs at start; each test overrides what it looks at. */
export function baseHandlers(settings: Partial<Settings> = {}): Record<string, Handler> {
  let record = settingsRecord(settings);
  return {
    settings_get: () => record,
    settings_set: (a) => (record = a.settings as Settings),
    capture_status: () => IDLE,
    app_info: () => ({ version: "1.0.3", os: "linux", arch: "x86_64" }),
    usage_summary: () => ({ all_time: [], last_30_days: [] }),
    update_check: () => null,
    doc_list: () => [],
    doc_get: () => null,
    key_status: () => true,
    key_hint: () => null,
    model_list: () => [{ name: "base.en", size_mb: 142, installed: true }],
  };
}

export async function mountPage(element: ReactElement, handlers: Record<string, Handler | undefined> = {}) {
  const core = fakeCore({ ...baseHandlers(), ...handlers });
  const w = core.window("main");
  const deps: PageDeps = {
    api: w.api,
    bridge: w.bridge,
    settings: createSettingsStore(w.api, w.bridge, () => document.documentElement),
    capture: createCaptureStore(w.api, w.bridge),
    profile: createProfileStore(w.api, w.bridge),
  };
  await deps.settings.load();
  await deps.capture.load();
  await deps.profile.load();
  const page = await render(<PageProvider deps={deps}>{element}</PageProvider>);
  await act(() => settle());
  const el = page.container;

  const buttons = () => Array.from(el.querySelectorAll("button"));
  const button = (text: string | RegExp) => {
    const b = buttons().find((x) => (typeof text === "string" ? x.textContent === text : text.test(x.textContent ?? "")));
    if (!b) throw new Error(`no button ${String(text)} in: ${buttons().map((x) => x.textContent).join(" | ")}`);
    return b;
  };
  const field = (label: string) => {
    const l = Array.from(el.querySelectorAll("label")).find((x) => x.textContent === label);
    const input = l ? el.ownerDocument.getElementById(l.htmlFor) : null;
    if (!input) throw new Error(`no field ${label}`);
    return input as HTMLInputElement & HTMLSelectElement;
  };

  return {
    core,
    deps,
    el,
    text: () => el.textContent ?? "",
    button,
    field,
    has: (selector: string) => el.querySelector(selector) !== null,
    async click(target: string | RegExp | Element) {
      const b = typeof target === "string" || target instanceof RegExp ? button(target) : target;
      await act(async () => {
        (b as HTMLElement).click();
        await settle();
      });
    },
    /** Types into a field as a user does (the whole new text), without leaving it. */
    async type(input: HTMLInputElement | HTMLSelectElement, value: string) {
      await act(async () => {
        const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(input, value);
        input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
        await settle();
      });
    },
    async leave(input: HTMLElement) {
      await act(async () => {
        input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
        await settle();
      });
    },
    async event(name: string, payload: unknown) {
      await act(async () => {
        core.event(name, payload);
        await settle();
      });
    },
    async settle() {
      await act(() => settle());
    },
    /** Opens a section of the settings view. */
    async section(label: string) {
      const b = Array.from(el.querySelectorAll(".settings-nav button")).find((x) => x.textContent === label);
      if (!b) throw new Error(`no section ${label}`);
      await act(async () => {
        (b as HTMLElement).click();
        await settle();
      });
    },
    /** The settings records saved so far. */
    saves: () => core.called("settings_set").map((c) => c.args.settings as Settings),
    unmount: page.unmount,
  };
}
