// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { PAGES, appDetails } from "../src/views/settings/AboutSection";
import { timeoutFromText } from "../src/views/settings/draft";
import { offerSection, takePendingSection } from "../src/views/settings/sections";
import { SettingsView } from "../src/views/settings/SettingsView";
import { privacyNote } from "../src/views/settings/SimpleSections";
import { platformWords } from "../src/platform/words";
import { deferred } from "./fakeCore";
import { IDLE, mountPage } from "./shellPage";
import type { Handler } from "./fakeCore";

const currentSection = (el: HTMLElement) => el.querySelector(".settings-nav [aria-current=page]")?.textContent;

async function settingsView(handlers: Record<string, Handler | undefined> = {}) {
  const p = await mountPage(<SettingsView />, handlers);
  return {
    ...p,
    error: () => p.el.querySelector("[role=alert]")?.textContent ?? "",
  };
}

describe("sections", () => {
  it("opens on the section asked for before it appeared, then follows every later request", async () => {
    takePendingSection();
    offerSection("about");
    const p = await settingsView({ open_link: () => null });
    expect(currentSection(p.el)).toBe("About and help");
    expect(takePendingSection()).toBeNull();

    await act(async () => offerSection("data"));
    expect(currentSection(p.el)).toBe("Data and usage");
    await act(async () => offerSection("nowhere"));
    expect(currentSection(p.el)).toBe("Data and usage");
    p.unmount();

    const fresh = await settingsView();
    expect(currentSection(fresh.el)).toBe("AI provider");
    fresh.unmount();
  });
});

describe("draft and commit", () => {
  it.each([
    ["abc", 60],
    ["0", 60],
    ["", 60],
    ["2.5", 60],
    ["-5", 60],
    ["1e3", 60],
    ["5", 5],
    [" 120 ", 120],
  ])("the time-out text %j becomes %d", (text, secs) => expect(timeoutFromText(text)).toBe(secs));

  it("shows 60 in the time-out field at once and saves the field's number when it is left", async () => {
    const p = await settingsView();
    const field = p.field("Request timeout (seconds)");
    await p.type(field, "2.5");
    expect(field.value).toBe("60");
    expect(p.saves()).toHaveLength(0);
    await p.leave(field);
    await p.type(field, "5");
    await p.leave(field);
    expect(p.saves().map((s) => s.request_timeout_secs)).toEqual([60, 5]);
    p.unmount();
  });

  it("saves a typed name together with a switch changed before the name field was left", async () => {
    const p = await settingsView();
    await p.section("General");
    await p.type(p.field("Your name (optional)"), "Ada");
    await p.section("Meetings");
    await p.click(p.field("Auto answer questions heard in a meeting"));
    expect(p.saves()).toHaveLength(1);
    expect(p.saves()[0]).toMatchObject({ user_name: "Ada", auto_answer: true });
    p.unmount();
  });

  it("commits a text field only when it differs from the saved record", async () => {
    const p = await settingsView();
    await p.section("General");
    const name = p.field("Your name (optional)");
    await p.leave(name);
    await p.type(name, "Ada");
    await p.type(name, "");
    await p.leave(name);
    expect(p.saves()).toHaveLength(0);
    p.unmount();
  });

  it("shows a failed save at the top, keeps the draft and sends it again with the next change", async () => {
    let fail = true;
    const p = await settingsView({
      settings_set: (a) => {
        if (fail) throw "Shortcut CmdOrCtrl+Nope is not valid";
        return a.settings;
      },
    });
    await p.section("General");
    const shortcut = p.field("Global shortcut to show or hide the floating assistant");
    await p.type(shortcut, "CmdOrCtrl+Nope");
    await p.leave(shortcut);
    expect(p.error()).toBe("Shortcut CmdOrCtrl+Nope is not valid");
    expect(p.deps.settings.current()?.shortcut).toBe("CmdOrCtrl+Shift+Space");
    expect(shortcut.value).toBe("CmdOrCtrl+Nope");
    expect(p.core.emitted.filter((e) => e.event === "settings:changed")).toHaveLength(0);

    fail = false;
    await p.type(shortcut, "CmdOrCtrl+Shift+J");
    await p.leave(shortcut);
    expect(p.error()).toBe("");
    expect(p.deps.settings.current()?.shortcut).toBe("CmdOrCtrl+Shift+J");
    p.unmount();
  });

  it("replaces the draft, uncommitted text included, when either window saves", async () => {
    const p = await settingsView();
    await p.section("General");
    const name = p.field("Your name (optional)");
    await p.type(name, "Typed here");
    await act(async () => {
      await p.deps.settings.save({ ...p.deps.settings.current()!, user_name: "From the overlay" });
    });
    await p.settle();
    expect(name.value).toBe("From the overlay");
    p.unmount();
  });
});

describe("API key", () => {
  it("saves, tests and removes the key of the chosen provider", async () => {
    let hint: string | null = null;
    const p = await settingsView({
      key_hint: () => hint,
      key_set: (a) => {
        if (a.key === "") throw "API key is empty";
        hint = String(a.key).slice(-4);
        return null;
      },
      key_delete: () => ((hint = null), null),
      ai_stream: (a) => {
        const r = a.request as Record<string, unknown>;
        expect(r).toMatchObject({ tier: "fast", purpose: "test", max_tokens: 1024 });
        return { text: "ready", model: "claude-fast-1", input_tokens: 3, output_tokens: 1, stop_reason: "end" };
      },
    });
    const input = p.el.querySelector<HTMLInputElement>("input[type=password]")!;
    expect(input.placeholder).toBe("sk-ant-…");
    expect(p.button("Save").disabled).toBe(true);
    expect(p.button("Test connection").disabled).toBe(true);
    expect(p.text()).toContain("No key");

    await p.type(input, "sk-ant-secret-9f3a");
    await p.click("Save");
    expect(input.value).toBe("");
    expect(p.text()).toContain("Key saved, ending 9f3a");
    expect(p.text()).toContain("Saved to your Linux keyring.");
    expect(input.placeholder).toBe("Key ending 9f3a is saved. Paste a new one to replace it.");

    const usageCalls = p.core.called("usage_summary").length;
    await p.click("Test connection");
    expect(p.text()).toContain("Connected. claude-fast-1 replied.");
    expect(p.core.called("usage_summary").length).toBe(usageCalls + 1);

    await p.click("Remove key");
    expect(p.text()).toContain("No key");
    expect(p.text()).toContain("Key removed from keyring.");
    p.unmount();
  });

  it("shows the test's error text, and a provider switch clears the input and reads the other key", async () => {
    const p = await settingsView({
      key_hint: (a) => (a.provider === "anthropic" ? "abcd" : null),
      ai_stream: () => {
        throw "Invalid API key. Check it in Settings.";
      },
    });
    await p.click("Test connection");
    expect(p.text()).toContain("Invalid API key. Check it in Settings.");
    const input = p.el.querySelector<HTMLInputElement>("input[type=password]")!;
    await p.type(input, "half-typed");
    await p.type(p.field("Provider"), "openai");
    await p.settle();
    expect(p.core.called("key_hint").map((c) => c.args.provider)).toEqual(["anthropic", "openai"]);
    expect(input.value).toBe("");
    expect(p.text()).not.toContain("Invalid API key");
    expect(p.text()).toContain("No key");
    expect(input.placeholder).toBe("sk-…");
    expect(p.text()).toContain("Your own OpenAI API key.");
    p.unmount();
  });
});

describe("speech models", () => {
  const list = (installed: Record<string, boolean>) =>
    Object.entries(installed).map(([name, on]) => ({ name, size_mb: 75, installed: on }));

  it("makes a downloaded model the chosen one when the chosen one is not installed", async () => {
    let installed = { "base.en": false, "tiny.en": false };
    const done = deferred<null>();
    const p = await settingsView({
      model_list: () => list(installed),
      model_download: () => done.promise,
    });
    await p.section("Transcription");
    await p.click(p.el.querySelectorAll<HTMLButtonElement>(".models button")[1]!);
    expect(p.el.querySelector(".models")?.textContent).toContain("Starting…");
    // Every other Download button waits for this one.
    expect(p.button("Download").disabled).toBe(true);
    await p.event("model:progress", { name: "tiny.en", received: 21, total: 50 });
    expect(p.el.querySelector(".progress")?.textContent).toBe("42%");

    installed = { "base.en": false, "tiny.en": true };
    await act(async () => done.resolve(null));
    await p.settle();
    expect(p.saves().map((s) => s.whisper_model)).toEqual(["tiny.en"]);
    expect(p.el.querySelector(".models")?.textContent).toContain("In use");
    p.unmount();
  });

  it("keeps the chosen model when it is installed, and shows a failure at the top", async () => {
    let installed = { "base.en": true, "tiny.en": false, "small.en": false };
    let fail = false;
    const p = await settingsView({
      model_list: () => list(installed),
      model_download: (a) => {
        if (fail) throw "No space left on device";
        installed = { ...installed, [String(a.name)]: true };
        return null;
      },
    });
    await p.section("Transcription");
    await p.click(p.el.querySelectorAll<HTMLButtonElement>(".models button")[1]!);
    expect(p.core.called("model_download").map((c) => c.args.name)).toEqual(["tiny.en"]);
    expect(p.saves()).toHaveLength(0);
    expect(p.el.querySelector(".models")?.textContent).toBe("base.en · 75 MBIn useDeletetiny.en · 75 MBUseDeletesmall.en · 75 MBDownload");
    fail = true;
    await p.click("Download");
    expect(p.error()).toBe("No space left on device");
    expect(p.has(".progress")).toBe(false);
    await p.click("Use");
    expect(p.saves().map((s) => s.whisper_model)).toEqual(["tiny.en"]);
    expect(p.error()).toBe("");
    p.unmount();
  });

  it("shows progress only in the view that started the download", async () => {
    const p = await settingsView({ model_list: () => list({ "base.en": true, "tiny.en": false }) });
    await p.section("Transcription");
    await p.event("model:progress", { name: "tiny.en", received: 1, total: 2 });
    expect(p.has(".progress")).toBe(false);
    expect(p.button("Download").disabled).toBe(false);
    p.unmount();
  });

  it("disables every Delete while a capture runs", async () => {
    const p = await settingsView({
      model_list: () => list({ "base.en": true, "small.en": true }),
      capture_status: () => ({ ...IDLE, active: true, session_id: "m1", started_at: 1 }),
      seg_list: () => [],
    });
    await p.section("Transcription");
    const deletes = Array.from(p.el.querySelectorAll<HTMLButtonElement>(".models button")).filter((b) => b.textContent === "Delete");
    expect(deletes.map((b) => b.disabled)).toEqual([true, true]);
    p.unmount();
  });
});

describe("data, privacy and about", () => {
  it("asks before deleting; Yes wipes, tells both pages to rebuild the profile and reloads usage", async () => {
    let yes = false;
    const p = await settingsView({
      wipe_all_data: () => null,
      usage_summary: () => ({ all_time: [{ model: "claude-fast", requests: 1204, input_tokens: 5, output_tokens: 7 }], last_30_days: [] }),
    });
    // The stand-in core has no shell operations; the dialog is answered here.
    const op = p.deps.bridge.op;
    p.deps.bridge.op = (async (name: string, args?: Record<string, unknown>) => {
      if (name === "dialog|message") {
        expect(args).toMatchObject({ title: "Delete all Tolvik data?", kind: "warning", buttons: "YesNo" });
        return yes;
      }
      return op(name as never, args);
    }) as typeof op;
    await p.section("Data and usage");
    expect(p.el.querySelector(".usage tbody")?.textContent).toBe("claude-fast1,20457");
    await p.click("Delete all data");
    expect(p.core.called("wipe_all_data")).toHaveLength(0);
    yes = true;
    const before = p.core.called("usage_summary").length;
    await p.click("Delete all data");
    expect(p.core.called("wipe_all_data")).toHaveLength(1);
    expect(p.core.emitted.map((e) => e.event)).toContain("profile:changed");
    expect(p.core.called("usage_summary").length).toBe(before + 1);
    p.unmount();
  });

  it("names the Dock icon in the privacy note only as the settings have it", () => {
    const mac = platformWords("macos");
    expect(privacyNote(false, mac)).toContain("Tolvik lives in the menu bar and has no Dock icon; its menu bar icon shows a REC mark during capture.");
    expect(privacyNote(true, mac)).not.toContain("no Dock icon");
    expect(privacyNote(true, mac)).toContain("Its menu bar icon shows a REC mark during capture.");
  });

  it("shows the version, copies the details and opens the vendor's pages", async () => {
    const p = await settingsView({ open_link: (a) => (String(a.url).includes("/faq/") ? Promise.reject("No browser found") : null) });
    const op = p.deps.bridge.op;
    const copied: unknown[] = [];
    p.deps.bridge.op = (async (name: string, args?: Record<string, unknown>) => {
      if (name === "clipboard|write_text") return void copied.push(args?.text);
      return op(name as never, args);
    }) as typeof op;
    await p.section("About and help");
    expect(p.text()).toContain("Version 1.0.3");
    expect(p.el.querySelector(".facts")?.textContent).toBe("Version1.0.3Systemlinux, x86_64");
    await p.click("Copy app details");
    expect(copied).toEqual(["Tolvik 1.0.3, linux (x86_64)"]);
    expect(p.text()).toContain("Copied: Tolvik 1.0.3, linux (x86_64)");
    await p.click("Email support@tolvik.example.com");
    await p.click("Terms of service");
    expect(p.core.called("open_link").map((c) => c.args.url)).toEqual([PAGES.email, PAGES.terms]);
    expect(PAGES.email).toBe("mailto:support@tolvik.example.com");
    await p.click("FAQ");
    expect(p.el.querySelector(".status-line")?.textContent).toBe("No browser found");
    expect(appDetails({ version: "2.0.0", os: "macos", arch: "arm64" })).toBe("Tolvik 2.0.0, macOS (arm64)");
    p.unmount();
  });
});
