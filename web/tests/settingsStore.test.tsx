// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Settings } from "../src/bridge/types";
import { appearance, createSettingsStore, providerSummary } from "../src/stores/settings";
import { createStore, useStore } from "../src/stores/store";
import { fakeCore, settle } from "./fakeCore";
import { settingsRecord } from "./records";
import { render } from "./render";

describe("store", () => {
  it("takes values and update functions and calls every subscriber on every set", () => {
    const s = createStore({ n: 1 });
    const a = vi.fn();
    const b = vi.fn();
    const offA = s.subscribe(a);
    s.subscribe(b);
    s.set((v) => ({ n: v.n + 1 }));
    expect(s.get()).toEqual({ n: 2 });
    const same = s.get();
    s.set(same);
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([2, 2]);
    expect(a.mock.calls[0]).toEqual([]);
    offA();
    s.set({ n: 3 });
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([2, 3]);
  });

  it("re-renders a view when the value is replaced", async () => {
    const s = createStore({ label: "first" });
    const Label = () => <span>{useStore(s).label}</span>;
    const page = await render(<Label />);
    expect(page.container.textContent).toBe("first");
    await act(async () => s.set({ label: "second" }));
    expect(page.container.textContent).toBe("second");
    page.unmount();
  });
});

describe("appearance values", () => {
  it.each([
    [{ assistant_opacity: 85 }, "0.85"],
    [{ assistant_opacity: 0 }, "1"],
    [{}, "1"],
    [{ assistant_opacity: 10 }, "0.3"],
    [{ assistant_opacity: 150 }, "1"],
  ])("opacity %j gives --fa %s", (s, fa) => expect(appearance(s).fa).toBe(fa));

  it.each([
    [{ assistant_font_size: 0 }, "14px"],
    [{}, "14px"],
    [{ assistant_font_size: 9 }, "11px"],
    [{ assistant_font_size: 25 }, "20px"],
    [{ assistant_font_size: 16 }, "16px"],
  ])("font size %j gives --ffs %s", (s, ffs) => expect(appearance(s).ffs).toBe(ffs));

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "dark"],
    ["", "dark"],
  ])("theme %j gives data-theme %s", (theme, expected) => expect(appearance({ theme }).theme).toBe(expected));
});

describe("provider summary", () => {
  it.each([
    [{}, { name: "Claude", fast: "claude-fast", deep: "claude-deep" }],
    [{ provider: "openai", openai_fast_model: "gpt-f" }, { name: "OpenAI", fast: "gpt-f", deep: "not set" }],
  ])("%j", (o, expected) => expect(providerSummary(settingsRecord(o))).toEqual(expected));
});

describe("settings store", () => {
  function twoPages(handlers = {}) {
    let saved = settingsRecord();
    const core = fakeCore({
      settings_get: () => saved,
      // The core normalises what it stores; the pages must take its record, not their own.
      settings_set: (args) => (saved = { ...(args.settings as Settings), detect_interval_secs: 60 }),
      ...handlers,
    });
    const roots = { main: document.createElement("html"), assistant: document.createElement("html") };
    const main = core.window("main");
    const assistant = core.window("assistant");
    return {
      core,
      roots,
      main: createSettingsStore(main.api, main.bridge, () => roots.main),
      assistant: createSettingsStore(assistant.api, assistant.bridge, () => roots.assistant),
    };
  }

  it("loads the record, writes its appearance, and follows saves made in either window", async () => {
    const t = twoPages();
    await t.main.load();
    await t.assistant.load();
    expect(t.main.current()?.theme).toBe("light");
    expect(t.roots.main.getAttribute("data-theme")).toBe("light");
    expect(t.roots.main.style.getPropertyValue("--ffs")).toBe("14px");

    const before = t.main.current();
    const save = t.main.save(settingsRecord({ theme: "dark", assistant_opacity: 40 }));
    const returned = await save;
    expect(returned.detect_interval_secs).toBe(60);
    // The saving page takes the record from the event like the other window does.
    expect(t.main.current()).toBe(before);
    await settle();
    for (const s of [t.main, t.assistant]) expect(s.current()).toEqual(returned);
    for (const root of [t.roots.main, t.roots.assistant]) {
      expect(root.getAttribute("data-theme")).toBe("dark");
      expect(root.style.getPropertyValue("--fa")).toBe("0.4");
    }
  });

  it("passes a failed save to the caller and changes nothing", async () => {
    const t = twoPages({
      settings_set: () => {
        throw "Could not write settings.json: disk full";
      },
    });
    await t.main.load();
    const before = t.main.current();
    await expect(t.main.save(settingsRecord({ theme: "dark" }))).rejects.toBe("Could not write settings.json: disk full");
    await settle();
    expect(t.main.current()).toBe(before);
    expect(t.core.emitted).toEqual([]);
  });

  it("fails its start step and reads as not loaded in a view when settings_get fails", async () => {
    const t = twoPages({
      settings_get: () => {
        throw "settings unreadable";
      },
    });
    await expect(t.main.load()).rejects.toBe("settings unreadable");
    expect(t.main.current()).toBeNull();
    function Probe() {
      try {
        return <span>{t.main.useSettings().theme}</span>;
      } catch (e) {
        return <span>{(e as Error).message}</span>;
      }
    }
    const page = await render(<Probe />);
    expect(page.container.textContent).toBe("settings not loaded");
    page.unmount();
  });
});
